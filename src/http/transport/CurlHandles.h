#pragma once

// The curl handles the transport owns, each as a small RAII class. Only the
// transport's own .cpp files include this header; the transport's headers
// name these classes without defining them, so nothing above the transport
// sees curl.
#include <curl/curl.h>

#include <string>

namespace linkhaul::transport {

// An easy handle: one transfer at a time, reset and reused for the next.
class CurlEasy {
public:
    CurlEasy() : handle_(curl_easy_init()) {}
    ~CurlEasy() { curl_easy_cleanup(handle_); }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    [[nodiscard]] CURL* get() const { return handle_; }

private:
    CURL* handle_;
};

// A multi handle, whose connection cache keeps a connection alive between
// transfers; cleaning it up closes that connection.
class CurlMulti {
public:
    CurlMulti() : handle_(curl_multi_init()) {}
    ~CurlMulti() { curl_multi_cleanup(handle_); }
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;
    [[nodiscard]] CURLM* get() const { return handle_; }

private:
    CURLM* handle_;
};

// A share handle holding a cookie store for several transfers.
class CurlShare {
public:
    CurlShare() : handle_(curl_share_init()) {
        if (handle_ != nullptr) {
            curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
    ~CurlShare() { curl_share_cleanup(handle_); }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;
    [[nodiscard]] CURLSH* get() const { return handle_; }

private:
    CURLSH* handle_;
};

// A list of text lines handed to curl (header lines, connect-to entries);
// nullptr while empty, which curl takes as no list.
class CurlList {
public:
    CurlList() = default;
    ~CurlList() { curl_slist_free_all(list_); }
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    void append(const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list_, line.c_str()); grown != nullptr) {
            list_ = grown;
        }
    }
    [[nodiscard]] curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace linkhaul::transport
