/*
 * Checks two start refusals. A station folder on a network drive is refused only when the settings
 * turn that check on. A port count over 50 is refused with a message that ends with the count.
 */
#include "station/start_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "support/recording_platform.h"

namespace kv {
namespace {

class NetworkFolderPlatform : public test::RecordingPlatform {
  public:
    // Records the folder it is asked about and answers with onNetwork.
    bool IsOnNetworkDrive(const std::string& folder) override {
        asked = folder;
        return onNetwork;
    }
    bool onNetwork = false;
    std::string asked;
};

TEST(StartLimits, ANetworkFolderRefusesTheStartOnlyWhenTheCheckIsOn) {
    NetworkFolderPlatform os;
    SettingsBlock settings;
    // All four pairs of check flag and network answer are tried; only the pair with both set
    // refuses.
    for (const bool check : {false, true}) {
        for (const bool network : {false, true}) {
            settings.EnCheckToolOnRemoteDisk = check ? 1 : 0;
            os.onNetwork = network;
            EXPECT_EQ(RefusesNetworkStart(os, settings, "/srv/station/"), check && network)
                << check << network;
        }
    }
    EXPECT_EQ(os.asked, "/srv/station/");
}

TEST(StartLimits, FiftyPortsAreAcceptedAndMoreAreRefusedWithTheirCount) {
    EXPECT_FALSE(PortLimitMessage(0));
    // 0 and 50 give no message; 51 is the first count over the limit.
    EXPECT_FALSE(PortLimitMessage(50));
    const auto message = PortLimitMessage(51);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text,
              "Up to the limitation of total port number(50), Please remove the usb hub! (51)");
}

}  // namespace
}  // namespace kv
