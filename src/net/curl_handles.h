#pragma once
// Owners for libcurl resources and the limits every transfer of the program
// runs under.
#include <QString>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <memory>

namespace pictorum {

// curl_global_init once per process, before the first handle.
void EnsureCurlInitialised();

struct CurlEasyDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime *m) const { curl_mime_free(m); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// A fresh easy handle; throws std::runtime_error when curl cannot make one.
CurlEasy MakeCurlEasy();

// Appends to a list, keeping ownership in the wrapper.
void AppendToSlist(CurlSlist &list, const char *line);

// A dead or stalled peer must not hold the trigger loop forever.
struct TransferLimits {
    std::chrono::milliseconds connectTimeout{15000};
    // A transfer that moves no byte for this long fails (also while waiting
    // for a reply or for the server's next control line). libcurl averages
    // the speed over a few seconds, so a stall after data moved is noticed
    // up to about 6 s later than this.
    std::chrono::seconds stallTimeout{30};
    // Largest reply body kept; a longer one fails the request.
    qint64 replyLimit = 16 * 1024 * 1024;
    // A whole transfer, connecting included, ends by this time even while
    // bytes keep trickling in: a slow peer holds the capture loop no longer.
    std::chrono::milliseconds totalTimeout{120000};
};

// What a running transfer reports and what can stop it. Both callbacks run
// on the transfer's thread.
struct TransferControl {
    // Bytes sent so far and bytes to send (sending direction only).
    std::function<void(qint64 sent, qint64 total)> progress;
    // Checked while the transfer runs; true stops it as a failure.
    std::function<bool()> cancelled;
};

// Turns libcurl's transfer info into the gauge's three steps: (0, total)
// once the size to send is known, (sent, total) while it moves (at most
// every 20 ms, and at the last byte), and (0, total) when finished. Also
// answers libcurl's cancel question.
class TransferMonitor {
public:
    explicit TransferMonitor(TransferControl control) : control_(std::move(control)) {}
    ~TransferMonitor() { finish(); }
    TransferMonitor(const TransferMonitor &) = delete;
    TransferMonitor &operator=(const TransferMonitor &) = delete;

    // Returns non-zero to stop the transfer.
    int onInfo(qint64 sendTotal, qint64 sent);
    bool cancelled() const { return control_.cancelled && control_.cancelled(); }
    void finish();

private:
    TransferControl control_;
    bool begun_ = false;
    qint64 total_ = 0;
    qint64 lastSent_ = -1;
    std::chrono::steady_clock::time_point lastReport_{};
};

// Options common to every transfer: limits, no proxy (also none taken from
// the environment), no signals (worker threads), progress and cancelling
// through monitor, which must outlive the transfer.
void ApplyCommonOptions(CURL *h, const TransferLimits &limits, TransferMonitor &monitor);

QString CurlErrorText(CURLcode code);

// curl_easy_perform that also asks cancelled() every 50 ms, whatever the
// transfer does, so ending the program never waits for a silent peer
// (libcurl asks its progress callback only about once a second then).
// A cancelled transfer returns CURLE_ABORTED_BY_CALLBACK.
CURLcode PerformTransfer(CURL *h, const std::function<bool()> &cancelled);

} // namespace pictorum
