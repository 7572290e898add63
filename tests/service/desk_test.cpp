// The review desk over HTTP: every answer kept, the unsure ones queued, settled and searched;
// bad settles answered 4xx with nothing changed; the token; a full history answered 503.
#include "service/history.hpp"
#include "service_fixture.hpp"

namespace karvona::cli::testing {
namespace {

using service::History;

constexpr char kCode[] = "TGHU7654320";

class DeskTest : public ServiceTest {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("karvona-desk-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override {
        StopService();
        history_.reset();
        fs::remove_all(dir_);
    }
    void StartDesk(ServiceOptions options = {}, long long maxPages = 0) {
        service::HistoryOptions h;
        h.database = dir_ / "h.db";
        h.maxPages = maxPages;
        std::string error;
        history_ = History::Open(h, error);
        ASSERT_TRUE(history_) << error;
        options.history = history_.get();
        StartService(options);
    }
    nlohmann::json Get(const std::string& path, int status = 200) {
        auto client = Client();
        const auto answer = client.Get(path);
        EXPECT_TRUE(answer) << path;
        if (!answer)
            return nullptr;
        EXPECT_EQ(answer->status, status) << path << ": " << answer->body;
        return nlohmann::json::parse(answer->body, nullptr, false);
    }
    nlohmann::json Post(const std::string& path, const std::string& body,
                        const std::string& type = "application/json") {
        auto client = Client();
        const auto answer = client.Post(path, body, type);
        if (!answer)
            return nullptr;
        auto json = nlohmann::json::parse(answer->body, nullptr, false);
        json["status"] = answer->status;
        return json;
    }

    fs::path dir_;
    std::unique_ptr<History> history_;
};

TEST_F(DeskTest, AnswersAreKeptQueuedSettledAndFound) {
    StartDesk();
    auto client = Client();
    const std::string sure = DrawnJpeg(kCode), blank = DrawnJpeg("");
    ASSERT_EQ(client.Post("/read?file=cam%201.jpg&pass=77", sure, "image/jpeg")->status, 200);
    ASSERT_EQ(client.Post("/read?file=cam%202.jpg&pass=77", blank, "image/jpeg")->status, 200);
    ASSERT_EQ(client.Post("/read", std::string(100, 'x'), "image/jpeg")->status, 415);

    const auto all = Get("/desk/search?pass=77")["readings"];
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["file"], "cam 2.jpg");  // newest first
    EXPECT_EQ(all[1]["code"], kCode);
    EXPECT_EQ(all[1]["client"], "127.0.0.1");
    EXPECT_EQ(all[1]["region"].size(), 4u);
    auto queue = Get("/desk/queue")["readings"];
    ASSERT_EQ(queue.size(), 2u);  // the blank one and the photograph that did not decode
    const auto id = queue[1]["id"].get<std::int64_t>();
    EXPECT_EQ(queue[1]["file"], "cam 2.jpg");
    const auto photo = client.Get("/desk/photo?hash=" + queue[1]["photo"].get<std::string>());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->body, blank);
    EXPECT_EQ(photo->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(queue[0]["photo"], nullptr);

    // Bad settles: each refused, nothing changed.
    const std::string ids = std::to_string(id);
    EXPECT_EQ(Post("/desk/settle", R"({"id":)" + ids + R"(,"code":"TGHU7654321"})")["reason"],
              "bad-code");
    EXPECT_EQ(Post("/desk/settle", R"({"id":)" + ids + R"(,"code":"TGHU765432"})")["status"], 422);
    EXPECT_EQ(Post("/desk/settle", R"({"id":987654,"code":"TGHU7654320"})")["reason"],
              "unknown-reading");
    EXPECT_EQ(Post("/desk/settle", R"({"id":"1","code":"TGHU7654320"})")["reason"], "bad-id");
    EXPECT_EQ(Post("/desk/settle", R"({"id":)" + ids + R"(,"code":"TGHU7654320","x":1})")["reason"],
              "unknown-field");
    EXPECT_EQ(Post("/desk/settle", "id=" + ids + "&code=TGHU7654320",
                   "application/x-www-form-urlencoded")["status"],
              415);
    EXPECT_EQ(Post("/desk/settle", "[1,2")["reason"], "bad-json");
    EXPECT_EQ(Get("/desk/reading?id=" + ids)["settled"], nullptr);

    const auto settled =
        Post("/desk/settle", R"({"id":)" + ids + R"(,"code":"TGHU7654320","by":"kim"})");
    EXPECT_EQ(settled["status"], 200);
    EXPECT_EQ(settled["reading"]["settled"]["code"], kCode);
    EXPECT_EQ(settled["ownerKnown"], true);
    EXPECT_EQ(Get("/desk/queue")["readings"].size(), 1u);
    EXPECT_EQ(Get("/desk/search?code=654320&outcome=settled")["readings"].size(), 1u);
    EXPECT_EQ(Get("/desk/search?from=2000-01-01&to=2000-01-02")["readings"].size(), 0u);
    const auto figures = Get("/desk/figures");
    EXPECT_EQ(figures["read"], 3);
    EXPECT_EQ(figures["sure"], 1);
    EXPECT_EQ(figures["settled"], 1);
    for (const char* bad :
         {"/desk/search?from=yesterday", "/desk/search?outcome=good", "/desk/search?code=A%25",
          "/desk/reading?id=-1", "/desk/photo?hash=../../h.db", "/desk/search?limit=100000"})
        EXPECT_EQ(Get(bad, 400)["error"].is_string(), true) << bad;

    // What was settled is exported for training: the photograph as sent, under its name.
    const fs::path out = dir_ / "export";
    ASSERT_EQ(std::system((std::string(KARVONA_BIN) + " export --db " + (dir_ / "h.db").string() +
                           " --out " + out.string() + " >/dev/null")
                              .c_str()),
              0);
    std::ifstream labels(out / "labels.csv");
    std::string header, row;
    std::getline(labels, header);
    std::getline(labels, row);
    EXPECT_EQ(header, "file,code,layout,char_height,notes");
    EXPECT_EQ(row.substr(0, 24), "cam 2.jpg,TGHU7654320,,,");
    std::ifstream exported(out / "cam 2.jpg", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(exported), {}), blank);

    EXPECT_EQ(Post("/desk/delete", R"({"id":)" + ids + "}")["status"], 200);
    EXPECT_EQ(Get("/desk/reading?id=" + ids, 404)["reason"], "unknown-reading");
}

TEST_F(DeskTest, TheTokenGuardsTheDeskAndLoopbackAloneMaySettleWithoutOne) {
    ServiceOptions options;
    options.token = "0123456789abcdef-secret";
    StartDesk(options);
    auto client = Client();
    EXPECT_EQ(client.Get("/desk/queue")->status, 401);
    EXPECT_EQ(client.Get("/desk/queue", {{"Authorization", "Bearer wrong"}})->status, 401);
    EXPECT_EQ(
        client.Get("/desk/queue", {{"Authorization", "Bearer 0123456789abcdef-secret"}})->status,
        200);
    EXPECT_EQ(client.Get("/health")->status, 200);
    StopService();

    // On loopback without a token, a request that a proxy passed on may look but not change.
    StartDesk({});
    auto proxied = Client();
    EXPECT_EQ(proxied.Get("/desk/queue", {{"X-Forwarded-For", "203.0.113.9"}})->status, 200);
    for (const char* header : {"X-Forwarded-For", "Forwarded", "X-Real-IP"}) {
        const auto refused = proxied.Post("/desk/settle", {{header, "203.0.113.9"}},
                                          R"({"id":1,"code":"TGHU7654320"})", "application/json");
        EXPECT_EQ(refused->status, 403) << header;
    }
    StopService();

    // Beyond loopback without a token: the desk may be looked at, not changed.
    ServiceOptions wide;
    wide.history = history_.get();
    wide.host = "0.0.0.0";
    wide.port = 0;
    Service open(data(), wide);
    const int port = open.Bind();
    ASSERT_GT(port, 0);
    std::thread runner([&] { open.Run(); });
    httplib::Client near("127.0.0.1", port);
    EXPECT_EQ(near.Get("/desk/queue")->status, 200);
    const auto refused =
        near.Post("/desk/settle", R"({"id":1,"code":"TGHU7654320"})", "application/json");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(nlohmann::json::parse(refused->body)["reason"], "token-required");
    open.Stop();
    runner.join();
}

TEST_F(DeskTest, AFullHistoryAnswers503AndKeepsWhatWasAnswered) {
    StartDesk({}, 8);
    auto client = Client();
    std::vector<unsigned char> small;
    cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(90)), small);
    const std::string photo(small.begin(), small.end());
    int answered = 0, full = 0;
    for (int i = 0; i < 200 && full == 0; ++i) {
        const auto answer =
            client.Post("/read?file=" + std::string(250, 'a' + i % 26), photo, "image/jpeg");
        ASSERT_TRUE(answer);
        if (answer->status == 200)
            ++answered;
        else if (answer->status == 503 &&
                 nlohmann::json::parse(answer->body)["reason"] == "disk-full")
            ++full;
    }
    EXPECT_EQ(full, 1);
    service::HistoryQuery all;
    all.limit = 500;
    EXPECT_EQ(static_cast<int>(history_->Find(all).size()), answered);
}

}  // namespace
}  // namespace karvona::cli::testing
