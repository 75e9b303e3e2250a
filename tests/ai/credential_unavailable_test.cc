// The Secret Service adapter on a session bus that has no Secret Service: the
// store is unavailable, the presence check logs so, and that outcome holds for
// the rest of the process. Its own binary, since the outcome is per process.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "ai/openai_key.h"
#include "platform/linux/credential_secret.h"
#include "support/system_texts.h"
#include "support/temp_folder.h"

namespace qv::linux_shell {
namespace {

using ai::AiError;
using testing_support::TempFolder;

// A private session bus with no services to start.
class EmptyBus {
 public:
  explicit EmptyBus(const TempFolder& folder) {
    const auto config = testing_support::write_file(folder.file("bus.conf"), R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    const std::string command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file='" +
                                config.string() + "'";
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    if (out != nullptr && fgets(line, sizeof(line), out) != nullptr) address_ = std::string(line, strcspn(line, "\n"));
    if (out != nullptr && fgets(line, sizeof(line), out) != nullptr) pid_ = atoi(line);
    if (out != nullptr) pclose(out);
  }
  ~EmptyBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = 0;
};

TEST(SecretServiceUnavailableTest, NoSecretServiceOnTheBus) {
  TempFolder folder;
  EmptyBus bus(folder);
  ASSERT_FALSE(bus.address().empty());
  const char* session_bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string real_bus = session_bus != nullptr ? session_bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  LogFile log;
  log.init_folder(folder.path());
  SecretServiceCredentials store;
  EXPECT_EQ(store.open(), std::unexpected(ai::CredentialFailure::kUnavailable));
  EXPECT_FALSE(ai::openai_key_present(store, log));
  EXPECT_EQ(ai::read_openai_key(store), std::unexpected(AiError::key_store()));
  EXPECT_EQ(ai::store_openai_key(store, "sk-1"), std::unexpected(AiError::key_store()));
  EXPECT_EQ(ai::delete_openai_key(store), std::unexpected(AiError::key_store()));
  const std::string logged = testing_support::read_file(folder.file("quorvik.log"));
  EXPECT_NE(logged.find("[keystore] " + testing_support::kKeyStoreUnavailable + "\r\n"), std::string::npos) << logged;

  // Set up once per process: a service that appears later is not used.
  setenv("DBUS_SESSION_BUS_ADDRESS", real_bus.c_str(), 1);
  SecretServiceCredentials later;
  EXPECT_EQ(later.open(), std::unexpected(ai::CredentialFailure::kUnavailable));
}

}  // namespace
}  // namespace qv::linux_shell
