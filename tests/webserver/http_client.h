#pragma once
// A plain blocking HTTP client over a loopback socket, so the tests see
// the bytes on the wire: status line, headers, body, and whether the
// server closed the connection. Every read is bounded in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace pictorum::testing {

struct HttpResponse {
    int status = 0;
    std::string statusLine;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
    std::string header(const std::string &name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpConnection {
public:
    // from: the loopback address the connection comes from (127.0.0.1 when 0).
    explicit HttpConnection(int port, in_addr_t from = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from != 0) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = from;
            ::bind(fd_, reinterpret_cast<sockaddr *>(&source), sizeof source);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HttpConnection() { close(); }
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    bool connected() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    // Reads at least one more byte into the buffer; false on close, error or time-out.
    bool fill(std::chrono::milliseconds timeout)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closedByPeer_ = true;
            return false;
        }
        buffer_.append(chunk, std::size_t(n));
        return true;
    }

    // One response: by its Content-Length, else up to the server's close.
    std::optional<HttpResponse> read(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        };
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (left().count() <= 0 || !fill(left()))
                return std::nullopt;
        HttpResponse r;
        const std::string head_ = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        std::size_t lineEnd = head_.find("\r\n");
        r.statusLine = head_.substr(0, lineEnd);
        // A part of a multipart stream starts with its boundary line instead.
        if (r.statusLine.rfind("HTTP/", 0) == 0 && r.statusLine.size() >= 12)
            r.status = std::stoi(r.statusLine.substr(9, 3));
        while (lineEnd != std::string::npos) {
            const std::size_t next = head_.find("\r\n", lineEnd + 2);
            const std::string line = head_.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char &c : name)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.erase(0, 1);
                r.headers[name] = value;
            }
            lineEnd = next;
        }
        if (head)
            return r;
        if (r.hasHeader("content-length")) {
            const std::size_t length = std::stoul(r.header("content-length"));
            while (buffer_.size() < length)
                if (left().count() <= 0 || !fill(left()))
                    return std::nullopt;
            r.body = buffer_.substr(0, length);
            buffer_.erase(0, length);
        } else if (r.header("content-type").rfind("multipart/", 0) != 0) {
            while (left().count() > 0 && fill(left())) {
            }
            r.body = buffer_;
            buffer_.clear();
        }
        return r;
    }

    // True when the server closes the connection within timeout.
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closedByPeer_ && std::chrono::steady_clock::now() < deadline)
            fill(std::chrono::milliseconds(50));
        return closedByPeer_;
    }
    std::string &buffer() { return buffer_; }

private:
    int fd_ = -1;
    std::string buffer_;
    bool closedByPeer_ = false;
};

inline std::optional<HttpResponse> Get(int port, const std::string &target, const std::string &extra = {},
                                       const std::string &method = "GET")
{
    HttpConnection c(port);
    if (!c.connected() || !c.send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n"))
        return std::nullopt;
    return c.read(method == "HEAD");
}

} // namespace pictorum::testing

namespace pictorum::testing {

// The same, with status -1 when no response came.
inline HttpResponse Fetch(int port, const std::string &target, const std::string &extra = {})
{
    if (auto r = Get(port, target, extra))
        return *r;
    HttpResponse none;
    none.status = -1;
    return none;
}

} // namespace pictorum::testing
