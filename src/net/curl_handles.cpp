#include "net/curl_handles.h"
#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace pictorum {

void EnsureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy MakeCurlEasy()
{
    EnsureCurlInitialised();
    CurlEasy h(curl_easy_init());
    if (!h)
        throw std::runtime_error("curl_easy_init failed");
    return h;
}

void AppendToSlist(CurlSlist &list, const char *line)
{
    curl_slist *grown = curl_slist_append(list.get(), line);
    if (!grown)
        throw std::runtime_error("curl_slist_append failed");
    list.release();
    list.reset(grown);
}

namespace {

int OnTransferInfo(void *user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow)
{
    return static_cast<TransferMonitor *>(user)->onInfo(qint64(ultotal), qint64(ulnow));
}

} // namespace

int TransferMonitor::onInfo(qint64 sendTotal, qint64 sent)
{
    if (control_.cancelled && control_.cancelled())
        return 1;
    if (!control_.progress || sendTotal <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!begun_) {
        begun_ = true;
        total_ = sendTotal;
        control_.progress(0, total_);
        lastSent_ = 0;
        lastReport_ = now;
    }
    total_ = std::max(total_, sendTotal);
    sent = std::min(sent, total_);
    if (sent != lastSent_ && (sent == total_ || now - lastReport_ >= std::chrono::milliseconds(20))) {
        control_.progress(sent, total_);
        lastSent_ = sent;
        lastReport_ = now;
    }
    return 0;
}

void TransferMonitor::finish()
{
    if (begun_ && control_.progress)
        control_.progress(0, total_);
    begun_ = false;
}

void ApplyCommonOptions(CURL *h, const TransferLimits &limits, TransferMonitor &monitor)
{
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(limits.stallTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(limits.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &monitor);
}

QString CurlErrorText(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

namespace {

struct CurlMultiDeleter {
    void operator()(CURLM *m) const { curl_multi_cleanup(m); }
};
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// Keeps the easy handle in the multi handle for one transfer.
class MultiMembership {
public:
    MultiMembership(CURLM *multi, CURL *easy) : multi_(multi), easy_(easy)
    {
        added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~MultiMembership()
    {
        if (added_)
            curl_multi_remove_handle(multi_, easy_);
    }
    bool added() const { return added_; }

private:
    CURLM *multi_;
    CURL *easy_;
    bool added_ = false;
};

} // namespace

CURLcode PerformTransfer(CURL *h, const std::function<bool()> &cancelled)
{
    if (!cancelled)
        return curl_easy_perform(h);
    CurlMulti multi(curl_multi_init());
    if (!multi)
        return curl_easy_perform(h);
    MultiMembership member(multi.get(), h);
    if (!member.added())
        return curl_easy_perform(h);
    constexpr int kCancelCheckMs = 50;
    int running = 1;
    while (running > 0) {
        if (cancelled())
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == h)
            return message->data.result;
    return CURLE_FAILED_INIT;
}

} // namespace pictorum
