// Start-up, refusal of bad catalogues and options, and stopping.

#include "CurlRun.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

namespace linkhaul::testsupport {
namespace {

// Probes whether anything accepts on the loopback port. The probe socket is closed at once, so it
// leaves no connection open on the sim.
bool accepts(int port) {
    int fd = connectToLoopback(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

TEST(SimCommandLineTest, PrintsTheMappingForEveryHostAndStopsWithItsOwner) {
    int http = 0;
    std::string caFile;
    {
        // The sim lives only in this inner scope, so its destructor runs before the checks at the
        // end. Those checks are that the port no longer accepts and that the certificate file is
        // gone. The http port and caFile are kept outside the scope so they can still be used.
        SimProcess sim(SimProcess::cataloguePath("demo.json"));
        http = sim.httpPort();
        std::string expected;
        for (const char* host :
             {"pan.baidu.com", "yun.baidu.com", "d.pcs.baidu.com", "qdall01.baidupcs.com"}) {
            if (!expected.empty())
                expected += ",";
            expected += std::string(host) + ":80:127.0.0.1:" + std::to_string(sim.httpPort()) +
                        "," + host + ":443:127.0.0.1:" + std::to_string(sim.httpsPort());
        }
        EXPECT_EQ(sim.connectTo(), expected);
        EXPECT_NE(sim.httpPort(), sim.httpsPort());
        EXPECT_TRUE(accepts(http));
        // The demo share fixes its captcha answer.
        std::string token =
            curl(sim, "http://pan.baidu.com/api/getcaptcha?prod=pan").json()["vcode_str"];
        EXPECT_EQ(SimProcess::captchaAnswer(token), "LH26");
        // Its certificate, written to a file of its own, holds for every host over HTTPS.
        caFile = sim.caFile();
        // peek gives '-' only when the file opened and its first byte is a dash, as in the BEGIN
        // line of a PEM certificate. A missing file gives EOF instead.
        EXPECT_EQ(std::ifstream(caFile).peek(), '-');
        // Any HTTP answer, even a 404 for a path the sim does not know, shows that the HTTPS
        // exchange completed for this host name.
        EXPECT_EQ(curl(sim, "https://d.pcs.baidu.com/nothing").status, 404);
    }
    // Once the sim's scope has ended, nothing accepts on its old HTTP port.
    EXPECT_FALSE(accepts(http));
    // The temporary certificate file goes with the sim.
    EXPECT_FALSE(std::ifstream(caFile).good());
}

TEST(SimCommandLineTest, StopsPromptlyWhileADelayedAnswerWaits) {
    // The process id in the name keeps concurrent test runs from writing each other's catalogue.
    std::string file = "/tmp/linkhaul-sim-slow-" + std::to_string(getpid()) + ".json";
    // The temporary stream is flushed and closed at the end of this statement, before the sim
    // starts. The fault makes every share_page answer wait 10000 ms, far longer than the
    // two-second limit checked below.
    std::ofstream(file) << R"({"shares":[{"id":"slow","files":[{"name":"a.txt","size":1}]}],
        "faults":[{"endpoint":"share_page","kind":"delay","delay_ms":10000}]})";
    auto sim = std::make_unique<SimProcess>(file);
    // The catalogue is needed only at start-up, so it is removed once the sim is running.
    std::remove(file.c_str());
    // A raw socket is used instead of curl so the request can be sent without waiting for the
    // answer. This leaves the handler blocked in its delay.
    int fd = connectToLoopback(sim->httpPort());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /s/1slow HTTP/1.1\r\nHost: pan.baidu.com\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // The sim logs a request before its handler starts waiting.
    for (int i = 0; i < 100 && sim->requestLog().empty(); ++i)
        usleep(10'000);
    // The loop polls up to 100 times at 10 ms, about one second. A single logged entry shows that
    // the handler for this request has begun.
    ASSERT_EQ(sim->requestLog().size(), 1u);

    // Neither the waiting handler nor the connection the client keeps open may hold the stop.
    auto start = std::chrono::steady_clock::now();
    // Destroying the SimProcess stops the sim while the handler still sleeps and the client socket
    // is still open.
    sim.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The client socket is closed only after the timing check, so the stop had to get past an open
    // connection.
    close(fd);
}

TEST(SimCommandLineTest, StopsWhenTheProcessThatStartedItEnds) {
    // A shell starts the sim in the background and exits without stopping it.
    std::string out = "/tmp/linkhaul-sim-orphan-" + std::to_string(getpid()) + ".txt";
    // In the shell, "$0" is the sim and "$1" and "$2" are the catalogue and the output file. The
    // trailing & backgrounds the sim, and sleep 0.5 gives it time to print its mapping before the
    // shell exits without stopping it.
    ProcessResult run =
        runProcess("/bin/sh", {"-c", "\"$0\" --catalogue \"$1\" > \"$2\" 2>/dev/null & sleep 0.5",
                               LINKHAUL_SIM_PATH, SimProcess::cataloguePath("demo.json"), out});
    ASSERT_EQ(run.exitCode, 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::remove(out.c_str());
    auto at = line.find("pan.baidu.com:80:127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << line;
    int port = std::atoi(line.c_str() + at + 27);
    bool stopped = false;
    // Waits up to 100 times 20 ms, about two seconds, for the port to stop accepting.
    for (int i = 0; i < 100 && !stopped; ++i) {
        stopped = !accepts(port);
        if (!stopped)
            usleep(20'000);
    }
    EXPECT_TRUE(stopped);
}

TEST(SimCommandLineTest, RefusesBadCatalogueWithAMessage) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is only a fragment that must appear somewhere in standard error, so the test
    // does not pin the full wording.
    const Case cases[] = {
        {"not json", "not valid JSON"},
        {"{}", "\"shares\" must be an array"},
        {R"({"shares":[{"id":"a b"}]})", "\"id\""},
        {R"({"shares":[{"id":"a"},{"id":"a"}]})", "two shares with the id"},
        {R"({"shares":[{"id":"a","files":[{"name":"x","fs_id":1},{"name":"y","fs_id":1}]}]})",
         "duplicate fs_id"},
        {R"({"shares":[{"id":"a","files":[{"name":"x/y"}]}]})", "no \"/\""},
        {R"({"shares":[{"id":"a","files":[{"name":"x","size":-1}]}]})", "negative"},
        {R"({"shares":[{"id":"a","captcha":"sometimes"}]})", "\"captcha\""},
        {R"({"shares":[{"id":"a","generate":{"count":3,"name":"no marker"}}]})", "{n}"},
        {R"({"shares":[],"faults":[{"endpoint":"nowhere","kind":"reset"}]})", "endpoint"},
        {R"({"shares":[],"faults":[{"endpoint":"list","kind":"explode"}]})", "\"kind\""},
        {R"({"shares":[],"captcha_answer":"ab"})", "captcha_answer"},
        {R"({"shares":[{"id":"a","page":"yundata"}]})", "\"page\" must be one of setdata"},
        {R"({"shares":[{"id":"a","state":"gone"}]})", "\"state\" must be one of ok"},
        {R"({"shares":[{"id":"a","page_errno":0}]})", "\"page_errno\""},
        {R"({"shares":[],"netdisk":{"folders":["mine"]}})", "beginning with \"/\""},
        {R"({"shares":[],"netdisk":{"job_polls":-2}})", "\"job_polls\""},
        {R"({"shares":[],"netdisk":{"accounts":{"b":{"errno":0}}}})", "\"errno\""},
        {R"({"shares":[],"faults":[{"endpoint":"transfer","kind":"errno"}]})", "\"errno\""},
    };
    std::string file = "/tmp/linkhaul-sim-bad-" + std::to_string(getpid()) + ".json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each write truncates the file, so every case is read on its own.
        std::ofstream(file) << c.text;
        ProcessResult run = runProcess(LINKHAUL_SIM_PATH, {"--catalogue", file});
        // A refused catalogue gives exit code 1 and empty standard output, unlike the exit code 2
        // given for bad options.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    std::remove(file.c_str());
    // A catalogue path that cannot be opened is refused with the same exit code.
    EXPECT_EQ(runProcess(LINKHAUL_SIM_PATH, {"--catalogue", "/nonexistent.json"}).exitCode, 1);
}

TEST(SimCommandLineTest, RefusesAPortThatIsTaken) {
    SimProcess first(SimProcess::cataloguePath("demo.json"));
    for (const char* option : {"--http-port", "--https-port"}) {
        SCOPED_TRACE(option);
        // Picks the port that the first sim already holds for the option under test.
        int port = std::string(option) == "--http-port" ? first.httpPort() : first.httpsPort();
        ProcessResult second = runProcess(
            LINKHAUL_SIM_PATH,
            {"--catalogue", SimProcess::cataloguePath("demo.json"), option, std::to_string(port)});
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.out, "");
        // The second sim must fail with exit code 1 and "cannot listen", not fall back to another
        // port.
        EXPECT_NE(second.err.find("cannot listen"), std::string::npos);
    }
}

TEST(SimCommandLineTest, RefusesBadOptions) {
    std::string catalogue = SimProcess::cataloguePath("demo.json");
    // The cases are: no catalogue, --catalogue without a value, a port above 65535, a port that is
    // not a number, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {LINKHAUL_SIM_PATH},
        {LINKHAUL_SIM_PATH, "--catalogue"},
        {LINKHAUL_SIM_PATH, "--catalogue", catalogue, "--http-port", "70000"},
        {LINKHAUL_SIM_PATH, "--catalogue", catalogue, "--https-port", "x"},
        {LINKHAUL_SIM_PATH, "--catalogue", catalogue, "--colour", "blue"},
    };
    for (const auto& args : cases) {
        ProcessResult run = runProcess(args);
        // Option errors exit with 2 and print the usage line.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: linkhaul-sim"), std::string::npos);
    }
}

}  // namespace
}  // namespace linkhaul::testsupport
