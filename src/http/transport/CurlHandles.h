#pragma once

// The curl handles the transport owns, each as a small RAII class. Only the
// transport's own .cpp files include this header; the transport's headers
// name these classes without defining them, so nothing above the transport
// sees curl.
#include <curl/curl.h>

#include <string>

namespace linkhaul::transport {

// Owns what Init made and gives it to Cleanup at the end; null when Init
// failed, which every cleanup function of curl accepts.
template <auto Init, auto Cleanup>
class CurlHandle {
public:
    using Pointer = decltype(Init());
    CurlHandle() : handle_(Init()) {}
    ~CurlHandle() { (void)Cleanup(handle_); }
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    [[nodiscard]] Pointer get() const { return handle_; }

private:
    Pointer handle_;
};

// An easy handle: one transfer at a time, reset and reused for the next.
class CurlEasy : public CurlHandle<curl_easy_init, curl_easy_cleanup> {};

// A multi handle, whose connection cache keeps a connection alive between
// transfers; cleaning it up closes that connection.
class CurlMulti : public CurlHandle<curl_multi_init, curl_multi_cleanup> {};

// A URL given as its parts, which curl then uses as they are.
class CurlUrl : public CurlHandle<curl_url, curl_url_cleanup> {};

// A share handle holding a cookie store for several transfers.
class CurlShare : public CurlHandle<curl_share_init, curl_share_cleanup> {
public:
    CurlShare() {
        if (get() != nullptr) {
            curl_share_setopt(get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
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
