// The web endpoints of the service (share pages, the code check, folder lists, captchas and
// download addresses) and the route table that leads requests to them and to the download
// hosts.
#include "ShareService.h"

#include "CaptchaImage.h"
#include "Digest.h"
#include "Replies.h"
#include "RequestLog.h"
#include "RequestPlumbing.h"
#include "SharePages.h"
#include "SimServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

namespace linkhaul::sim {

using nlohmann::json;

// The members built from catalogue_ are declared after it, so they see the moved-in catalogue
// rather than the moved-from argument; netdisks_ draws its request ids from this service's
// counter, and downloadRequests_ holds one counter per share, index-aligned with
// catalogue_.shares.
ShareService::ShareService(Catalogue catalogue, RequestLog& log)
    : catalogue_(std::move(catalogue)),
      log_(log),
      faults_(catalogue_.faults),
      downloads_(catalogue_.shares),
      captchas_(catalogue_.captchaAnswer.value_or("")),
      netdisks_(catalogue_.netdisk, [this] { return nextRequestId(); }),
      requestIds_(8'300'000'000'000'000'000ull),
      downloadRequests_(catalogue_.shares.size(), 0) {
    // Routes go in last, once every member their handlers use through this exists.
    addRoutes();
}

void ShareService::addRoutes() {
    using Response = httplib::Response;
    const auto web = HostRole::web;
    const auto download = HostRole::download;
    // Shared share lookup for the web endpoints that name the share by the "surl" query parameter.
    const auto bySurl = [this](const Call& call) { return shareById(call.query.get("surl")); };
    // For a path such as /s/1abc, substr(4) drops "/s/1" and the share is looked up by id "abc".
    routes_.add({"share_page", web, "GET", "/s/1", true,
                 [this](const Call& call) { return shareById(call.request.path.substr(4)); },
                 [this](Call& call, Response& response) { sharePage(call, response); }});
    // share_init answers through the same handler as share_page; sharePage tells them apart by
    // call.endpoint.
    routes_.add({"share_init", web, "GET", "/share/init", false, bySurl,
                 [this](Call& call, Response& response) { sharePage(call, response); }});
    routes_.add({"verify", web, "POST", "/share/verify", false, bySurl,
                 [this](Call& call, Response& response) { verify(call, response); }});
    routes_.add({"list", web, "GET", "/share/list", false,
                 [this](const Call& call) {
                     return shareByKeys(call.query.get("uk"), call.query.get("shareid"));
                 },
                 [this](Call& call, Response& response) { list(call, response); }});
    routes_.add({"tplconfig", web, "GET", "/share/tplconfig", false, bySurl,
                 [this](Call& call, Response& response) { tplConfig(call, response); }});
    routes_.add({"transfer", web, "POST", "/share/transfer", false,
                 [this](const Call& call) {
                     // A transfer names the share by the sharer's number in "from" together with
                     // "shareid".
                     return shareByKeys(call.query.get("from"), call.query.get("shareid"));
                 },
                 [this](Call& call, Response& response) { netdisks_.transfer(call, response); }});
    // An empty share finder leaves call.share null.
    routes_.add({"taskquery",
                 web,
                 "GET",
                 "/share/taskquery",
                 false,
                 {},
                 [this](Call& call, Response& response) { netdisks_.taskQuery(call, response); }});
    routes_.add({"getcaptcha",
                 web,
                 "GET",
                 "/api/getcaptcha",
                 false,
                 {},
                 [this](Call& call, Response& response) { getCaptcha(call, response); }});
    routes_.add(
        {"genimage", web, "GET", "/genimage", false, {}, [this](Call& call, Response& response) {
             genImage(call, response);
         }});
    routes_.add({"sharedownload", web, "POST", "/api/sharedownload", false,
                 [this](const Call& call) {
                     // Unlike the other endpoints, the download request names its share in the
                     // form body, with "primaryid" as the share number.
                     return shareByKeys(call.form.get("uk"), call.form.get("primaryid"));
                 },
                 [this](Call& call, Response& response) { shareDownload(call, response); }});
    routes_.add({"download", download, "GET", "/file/", true,
                 [this](const Call& call) {
                     std::string fid = call.query.get("fid");
                     // The fid's text before the first '-' is the sharer's number: fid "123-456"
                     // gives uk "123"; a fid without '-' is used whole.
                     return shareByKeys(fid.substr(0, fid.find('-')), call.query.get("shareid"));
                 },
                 [this](Call& call, Response& response) { downloads_.serveFile(call, response); }});
    routes_.add(
        {"packed", download, "GET", "/packed/", true, {}, [this](Call& call, Response& response) {
             downloads_.servePacked(call, response);
         }});
}

// Every method goes to dispatch, which picks the route; GET handlers also serve HEAD.
void ShareService::install(httplib::Server& server) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    server.Get(".*", handler);
    // cpp-httplib refuses url-encoded form bodies over 8 KiB (a download request for a few
    // hundred files is larger) unless the handler reads the body itself.
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& read) {
        std::string body;
        // The reader is fed chunk by chunk; returning true asks for more until the body is
        // complete.
        const bool whole = read([&body](const char* data, size_t length) {
            body.append(data, length);
            return true;
        });
        if (!whole)
            return;  // cpp-httplib answers it (413 past the payload limit), unlogged
        // The request object is the server's own non-const one.
        const_cast<httplib::Request&>(request).body = std::move(body);
        dispatch(request, response);
    });
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
    // An exception escaping any handler becomes a 500 with a JSON errno of -1.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr) {
        response.status = 500;
        response.set_content("{\"errno\":-1,\"err_msg\":\"internal error\"}", "application/json");
    });
}

std::uint64_t ShareService::nextRequestId() {
    // fetch_add returns the previous value, so ids step by 7919 from the base and concurrent
    // handlers never get the same one.
    return requestIds_.fetch_add(7919);
}

// Linear scan; the first share with that id wins, and the pointer stays valid as long as
// catalogue_.shares is not resized.
const Share* ShareService::shareById(const std::string& id) const {
    for (const auto& share : catalogue_.shares) {
        if (share.id == id)
            return &share;
    }
    return nullptr;
}

const Share* ShareService::shareByKeys(const std::string& uk, const std::string& shareId) const {
    std::int64_t ukValue = 0;
    std::int64_t shareValue = 0;
    // Both keys must parse as integers, otherwise no share is found.
    if (!parseInt(uk, ukValue) || !parseInt(shareId, shareValue))
        return nullptr;
    for (const auto& share : catalogue_.shares) {
        if (share.uk == ukValue && share.shareId == shareValue)
            return &share;
    }
    return nullptr;
}

// Order: log the request, strip Range, normalise the host, find the route, then the share, then
// let faults take over or answer as usual.
void ShareService::dispatch(const httplib::Request& request, httplib::Response& response) {
    // Only requests served through a SimServer connection have a current Connection and are
    // logged.
    if (Connection* connection = currentConnection())
        log_.write(*connection, request.method, request.target, request.body);

    // cpp-httplib 0.11 serves ranges past the end of a body (reading beyond it for a text
    // body), so no request reaches it with ranges; the download hosts answer Range themselves.
    // The request object is the server's own non-const one.
    const_cast<httplib::Request&>(request).ranges.clear();

    std::string host = request.get_header_value("Host");
    // A client of a forward proxy sends the whole address ("GET http://host/path HTTP/1.1");
    // its host then names the server, whatever the Host header says.
    // The request object is the server's own non-const one.
    if (std::string authority = takeAbsoluteForm(const_cast<httplib::Request&>(request));
        !authority.empty())
        host = authority;
    // The port is cut and the name lower-cased, so "Pan.Example:8080" becomes "pan.example" before
    // roleOf sees it.
    if (auto colon = host.find(':'); colon != std::string::npos)
        host.resize(colon);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Call call(request, host);
    // cpp-httplib answers HEAD through the GET handlers and leaves out the body.
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    // The route is chosen by the host's role (web or download), the method and the path.
    const Route* route = routes_.find(roleOf(host), method, request.path);
    if (!route) {
        // Unknown routes get a plain 404 page; faults never see them.
        response.status = 404;
        response.set_content(htmlPage("404", "<p>页面不存在</p>"), "text/html; charset=utf-8");
        return;
    }
    // The endpoint and share are set before faults_.apply so that faults can match on them.
    call.endpoint = route->endpoint;
    if (route->findShare)
        call.share = route->findShare(call);
    const auto answerAsUsual = [&] { route->answer(call, response); };
    // apply gets the usual answer as a callback; when it reports that no fault took the call, the
    // usual answer runs here.
    if (!faults_.apply(call, response, answerAsUsual))
        answerAsUsual();
}

void ShareService::sharePage(Call& call, httplib::Response& response) {
    const std::string html = "text/html; charset=utf-8";
    const Share* share = call.share;
    // Unknown or not-ok shares get the page matching their state.
    if (!share || share->state != ShareState::ok) {
        response.set_content(goneSharePageHtml(share), html);
        return;
    }
    // A short link sends a visitor without the share's cookie to the code page first.
    bool hasCookie = requestHasCookie("BDCLND", share->cookie);
    // Only the share_page endpoint redirects; on share_init a coded share without the cookie falls
    // through to the code page below.
    if (call.endpoint == "share_page" && share->shortLink && !hasCookie) {
        // A code given in the link ("?pwd=") travels along for the code page to fill in; only
        // the code check ever tests it.
        std::string location = "/share/init?surl=" + share->id;
        if (call.query.has("pwd"))
            location += "&pwd=" + percentEncode(call.query.get("pwd"));
        response.set_redirect(location, 302);
        return;
    }
    // The BDCLND cookie must equal this share's cookie, which verify sets after a correct code.
    if (share->code && !hasCookie) {
        response.set_content(
            htmlPage("百度网盘 请输入提取码",
                     "<div class=\"verify-form\"><label>请输入提取密码：</label>"
                     "<input id=\"accessCode\" maxlength=\"4\"><a id=\"submitBtn\">提取文件</a>"
                     "</div>"),
            html);
        return;
    }
    response.set_content(sharePageHtml(*share, requestCookie("BDUSS")), html);
}

void ShareService::tplConfig(Call& call, httplib::Response& response) {
    json answer;
    answer["request_id"] = nextRequestId();
    const Share* share = call.share;
    // errno -7 covers unknown, gone and page-error shares; -11 a coded share without its cookie;
    // otherwise the sign and timestamp that shareDownload later checks.
    if (!share || share->state != ShareState::ok || share->pageErrno) {
        answer["errno"] = -7;
    } else if (share->code && !requestHasCookie("BDCLND", share->cookie)) {
        answer["errno"] = -11;
    } else {
        answer["errno"] = 0;
        answer["data"] = {{"sign", share->sign}, {"timestamp", share->timestamp}};
    }
    response.set_content(dumpFor(answer, call.escapeUnicode(), call.escapeSlashes()),
                         "application/json");
}

void ShareService::verify(Call& call, httplib::Response& response) {
    json answer;
    answer["request_id"] = nextRequestId();
    answer["err_msg"] = "";
    const Share* share = call.share;
    std::string pwd = call.form.get("pwd");
    // Checks run in order: unknown share (2), empty code (-12), wrong code (-9); a share without a
    // code accepts any pwd.
    if (!share || share->state != ShareState::ok) {
        answer["errno"] = 2;
        answer["err_msg"] = "unknown surl";
    } else if (share->code && pwd.empty()) {
        answer["errno"] = -12;
    } else if (share->code && pwd != *share->code) {
        answer["errno"] = -9;
    } else {
        answer["errno"] = 0;
        answer["randsk"] = share->cookie;
        // The cookie lasts one day, 86400 seconds after now.
        response.set_header("Set-Cookie", "BDCLND=" + share->cookie +
                                              "; expires=" + httpDate(std::time(nullptr) + 86400) +
                                              "; path=/; domain=.baidu.com");
    }
    response.set_content(dumpFor(answer, call.escapeUnicode(), call.escapeSlashes()),
                         "application/json");
}

void ShareService::list(Call& call, httplib::Response& response) {
    json answer;
    answer["request_id"] = nextRequestId();
    const Share* share = call.share;
    // Defaults when absent: page 1, 100 entries a page.
    std::int64_t page = 1;
    std::int64_t num = 100;
    bool pageOk = !call.query.has("page") || parseInt(call.query.get("page"), page);
    bool numOk = !call.query.has("num") || parseInt(call.query.get("num"), num);
    std::string dir = call.query.get("dir");
    // An empty dir means the share's root; the iterator is left default-built for a null share and
    // only compared after the share checks.
    auto folder = share ? share->byPath.find(dir.empty() ? share->root : dir)
                        : std::map<std::string, std::size_t>::const_iterator();
    // "/" falls back to the root when byPath holds no "/" key.
    if (share && folder == share->byPath.end() && dir == "/")
        folder = share->byPath.find(share->root);

    // Errors in order: unknown or gone share (-7), bad page or num (2), coded share without its
    // cookie (-11), unknown folder (-3).
    if (!share || share->state != ShareState::ok) {
        answer["errno"] = -7;
    } else if (!pageOk || !numOk || page < 1 || num < 1) {
        answer["errno"] = 2;
        answer["err_msg"] = "page and num must be positive integers";
    } else if (share->code && !requestHasCookie("BDCLND", share->cookie)) {
        answer["errno"] = -11;
    } else if (folder == share->byPath.end()) {
        answer["errno"] = -3;
    } else {
        // At most 1000 entries a page.
        num = std::min<std::int64_t>(num, 1000);
        const auto& children = share->entries[folder->second].children;
        json list = json::array();
        // Pages past the end are empty; tested by division so that no product overflows.
        std::uint64_t perPage = static_cast<std::uint64_t>(num);
        std::uint64_t before = static_cast<std::uint64_t>(page - 1);
        // With 250 children and num 100, size/perPage is 2: page 3 (before 2) gives entries 200 to
        // 249 and page 4 is skipped; since before*perPage never exceeds size, the product cannot
        // overflow.
        if (before <= children.size() / perPage) {
            std::uint64_t first = before * perPage;
            for (std::uint64_t k = first; k < children.size() && k < first + perPage; ++k)
                list.push_back(entryJson(share->entries[children[k]]));
        }
        answer["errno"] = 0;
        answer["list"] = list;
        answer["server_time"] = static_cast<std::int64_t>(std::time(nullptr));
    }
    response.set_content(dumpFor(answer, call.escapeUnicode(), call.escapeSlashes()),
                         "application/json");
}

void ShareService::getCaptcha(Call& call, httplib::Response& response) {
    // The token's answer is remembered by captchas_ so that a later download can take it.
    const std::string token = captchas_.issue();
    std::string host = call.request.get_header_value("Host");
    if (host.empty())
        host = WEB_HOSTS[0];
    json reply;
    reply["errno"] = 0;
    reply["request_id"] = nextRequestId();
    reply["vcode_str"] = token;
    reply["vcode_img"] = "http://" + host + "/genimage?" + token;
    // This reply always escapes, whatever the share's settings.
    response.set_content(dumpFor(reply, true, true), "application/json");
}

void ShareService::genImage(Call& call, httplib::Response& response) {
    // The token is the whole query: "/genimage?TOKEN".
    std::string token = Call::queryOf(call.request.target);
    const std::string answer = CaptchaTokens::answerOf(token);
    // Anything other than a 36-character token whose answer is valid gets a bodiless 404.
    if (token.size() != 36 || !validCaptchaAnswer(answer)) {
        response.status = 404;
        return;
    }
    // The drawing is seeded from the token's hash.
    response.set_content(drawCaptchaPng(answer, hashText(token)), "image/png");
}

void ShareService::shareDownload(Call& call, httplib::Response& response) {
    json answer;
    answer["request_id"] = nextRequestId();
    const auto reply = errnoReplier(call, response, answer);
    const Share* share = call.share;
    // Checks in order: required fields (2), share ok (-7), sign and timestamp as on the page
    // (112), login (loginErrno), sekey (-11), fid_list shape (2), count (-33), each id known (-3),
    // folders only when packed (2), captcha (-20).
    if (!call.form.has("uk") || !call.form.has("primaryid") || !call.form.has("fid_list"))
        return reply(2, "uk, primaryid and fid_list are required");
    if (!share || share->state != ShareState::ok)
        return reply(-7, nullptr);
    std::int64_t timestamp = 0;
    if (call.query.get("sign") != share->sign ||
        !parseInt(call.query.get("timestamp"), timestamp) || timestamp != share->timestamp)
        return reply(112, "sign or timestamp differ from the share page");
    if (share->loginErrno && !requestHasCookieNamed("BDUSS"))
        return reply(*share->loginErrno, "this share hands out addresses to logged-in visitors");
    if (share->code) {
        // "extra" travels unencoded; accept it decoded too, as a lenient server would.
        bool sekeyOk = false;
        // Both the raw and the decoded "extra" are tried, and the sekey may equal the cookie as
        // stored or percent-decoded.
        for (const std::string& text : {call.form.raw("extra"), call.form.get("extra")}) {
            // Parsing without exceptions turns bad text into a discarded value, which is_object
            // rejects.
            json extra = json::parse(text, nullptr, false);
            if (extra.is_object() && extra.contains("sekey") && extra["sekey"].is_string()) {
                std::string sekey = extra["sekey"].get<std::string>();
                if (sekey == share->cookie || sekey == percentDecode(share->cookie))
                    sekeyOk = true;
            }
        }
        if (!sekeyOk)
            return reply(-11, "extra must be {\"sekey\": BDCLND}");
    }
    json ids = json::parse(call.form.get("fid_list"), nullptr, false);
    if (!ids.is_array() || ids.empty())
        return reply(2, "fid_list must be a non-empty JSON array of file ids");
    // At most 999 ids a request.
    if (ids.size() > 999)
        return reply(-33, nullptr);
    std::vector<std::size_t> entries;
    for (const auto& id : ids) {
        if (!id.is_number_integer())
            return reply(2, "fid_list must hold integers");
        // The JSON library keeps non-negative integers as unsigned, so both kinds are read into
        // the int64 fs_id key.
        std::int64_t fsId = id.is_number_unsigned()
                                ? static_cast<std::int64_t>(id.get<std::uint64_t>())
                                : id.get<std::int64_t>();
        auto it = share->byFsId.find(fsId);
        if (it == share->byFsId.end())
            return reply(-3, nullptr);
        entries.push_back(it->second);
    }
    bool batch = call.form.get("type") == "batch";
    if (!batch) {
        for (std::size_t index : entries) {
            if (share->entries[index].isDir)
                return reply(2, "a folder can only be fetched packed (type=batch)");
        }
    }

    // Index of the share in catalogue_.shares, valid because shareByKeys returns pointers into
    // that vector.
    std::size_t shareIndex = static_cast<std::size_t>(share - catalogue_.shares.data());
    bool captchaNeeded;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Every request that reached this point counts, including ones later refused for the
        // captcha; with captchaAfter 3, requests 1 to 3 pass and the fourth onward need a captcha.
        int count = ++downloadRequests_[shareIndex];
        captchaNeeded =
            share->captcha == CaptchaPolicy::always ||
            (share->captcha == CaptchaPolicy::afterCount && count > share->captchaAfter);
    }
    // The token and typed answer must match an issued captcha.
    if (captchaNeeded && !captchas_.take(call.form.get("vcode_str"), call.form.get("vcode_input")))
        return reply(-20, nullptr);

    if (batch) {
        if (!DownloadHosts::packable(*share, entries))
            return reply(2, "the simulator packs at most 64 MiB and 60000 entries");
        std::vector<std::int64_t> fsIds;
        for (std::size_t index : entries)
            fsIds.push_back(share->entries[index].fsId);
        // A packed request gets one address covering all the chosen entries.
        answer["dlink"] = downloads_.packAddress(*share, std::move(fsIds), nextRequestId());
        return reply(0, nullptr);
    }
    json list = json::array();
    // One time for every address in this reply.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (std::size_t index : entries) {
        const CatalogueEntry& entry = share->entries[index];
        json item;
        item["fs_id"] = entry.fsId;
        item["server_filename"] = entry.name;
        item["size"] = entry.size;
        item["dlink"] = downloads_.fileAddress(*share, entry, now, nextRequestId());
        list.push_back(item);
    }
    answer["list"] = list;
    reply(0, nullptr);
}

}  // namespace linkhaul::sim
