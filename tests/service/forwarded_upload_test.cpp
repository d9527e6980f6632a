// Behind the proxy an upload arrives whole, since the proxy takes it in before it passes it on. When the
// upload is refused, the refusal must reach the proxy as an answer, not as a connection closed under the body
// it is still writing: that the proxy turns into a 502 and counts as the instance failing.
#include <gmock/gmock.h>

#include "service_fixture.h"
#include "support/signin_raw_client.h"

namespace mirla::test {
namespace {

using namespace std::chrono_literals;

class ForwardedUpload : public ServiceFixture {
  protected:
    ForwardedUpload() : ServiceFixture("", false, "127.0.0.1") {}
    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(base_url().substr(base_url().rfind(':') + 1)));
    }
};

int status_of(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

TEST_F(ForwardedUpload, ARefusedUploadIsAnsweredAfterItsBodyOnlyWhenTheProxyForwardedIt) {
    struct Case {
        const char* what;
        const char* forwarded;
        bool waits_for_body;
    };
    const std::vector<Case> cases = {
        {"forwarded by the proxy", "X-Forwarded-For: 203.0.113.9\r\n", true},
        {"straight from the proxy's address, not forwarded", "", false},
    };
    const std::string body =
        "--grens\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        std::string(300'000, 'a') + "\r\n--grens--\r\n";
    for (const auto& c : cases) {
        RawClient client(port());
        ASSERT_TRUE(
            client.send("POST /transcribe HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer verlopen\r\n" +
                        std::string(c.forwarded) +
                        "Content-Type: multipart/form-data; boundary=grens\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n"))
            << c.what;
        const std::string early = client.read_all(400ms);
        if (!c.waits_for_body) {
            EXPECT_EQ(status_of(early), 401) << c.what << ": refused before its body is read";
            continue;
        }
        EXPECT_EQ(early, "") << c.what << ": no answer before the body is in";
        ASSERT_TRUE(client.send(body)) << c.what << ": the connection takes the whole body";
        EXPECT_EQ(status_of(client.read_all(5s)), 401) << c.what;
    }
}

}  // namespace
}  // namespace mirla::test
