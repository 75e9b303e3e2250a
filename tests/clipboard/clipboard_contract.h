// What every ClipboardPort must do, as one typed suite: the in-memory fake
// (tests/clipboard/fake_clipboard_contract_test.cc, label unit) and each real
// adapter (tests/platform/clipboard_x11_contract_test.cc, label adapter) run
// the same cases, so the fake cannot drift from the system it stands in for.
//
// A port's traits give:
//   static std::shared_ptr<ClipboardPort> make();      // a fresh port, or null to skip
//   static const char* skip_reason();                  // shown when make() gave null
// Error codes differ by system; the suite checks that a failure sets a code the
// port can describe, not which code it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "clipboard/clipboard_port.h"
#include "base/utf.h"
#include "clipboard/utf16.h"

namespace qv::clipboard_contract {

using namespace std::chrono_literals;

template <typename Traits>
class ClipboardContractTest : public testing::Test {
 protected:
  void SetUp() override {
    port_ = Traits::make();
    if (!port_) GTEST_SKIP() << Traits::skip_reason();
    auto monitor = port_->create_monitor();
    ASSERT_TRUE(monitor) << "monitor: code " << monitor.error();
    monitor_ = std::move(*monitor);
  }

  // Puts the text on the clipboard as this program, and waits until the change is seen.
  void write(std::string_view text) {
    ASSERT_TRUE(port_->open()) << "code " << port_->last_error();
    EXPECT_TRUE(port_->set_unicode_text(utf8_to_utf16(text))) << "code " << port_->last_error();
    EXPECT_TRUE(port_->close()) << "code " << port_->last_error();
    EXPECT_TRUE(wait_for_update()) << "the write was never reported";
  }

  // The Unicode text as the port hands it over, back as UTF-8; nullopt when
  // refused. The block and the direct UTF-8 read must agree.
  std::optional<std::string> read(std::size_t max_bytes = std::size_t{32} << 20) {
    EXPECT_TRUE(port_->open()) << "code " << port_->last_error();
    auto data = port_->get_data(kUnicodeText, max_bytes);
    const std::int32_t code = port_->last_error();
    auto direct = port_->get_unicode_text(max_bytes);
    EXPECT_TRUE(port_->close()) << "code " << port_->last_error();
    if (!data) {
      EXPECT_EQ(direct, std::nullopt);
      last_code_ = code;
      return std::nullopt;
    }
    std::string text = utf16le_to_utf8_until_nul(*data);
    EXPECT_EQ(direct, text);
    return text;
  }

  // The monitor's next wake is an update; false (and the monitor stopped) after 5 s.
  bool wait_for_update() {
    auto woke = std::async(std::launch::async, [&] { return monitor_->wait(); });
    if (woke.wait_for(5s) != std::future_status::ready) {
      monitor_->stop_signal()->post_stop();
      woke.wait();
      return false;
    }
    auto wake = woke.get();
    return wake && *wake == ClipboardMonitor::Wake::kUpdate;
  }

  // A failed call left a code the port can put into words.
  void expect_described_failure(std::int32_t code) {
    EXPECT_NE(code, 0);
    EXPECT_TRUE(port_->system_message(code).has_value()) << "code " << code;
  }

  std::shared_ptr<ClipboardPort> port_;
  std::unique_ptr<ClipboardMonitor> monitor_;
  std::int32_t last_code_ = 0;
};

TYPED_TEST_SUITE_P(ClipboardContractTest);

TYPED_TEST_P(ClipboardContractTest, OpenBelongsToTheCallingThread) {
  auto& port = *this->port_;
  EXPECT_FALSE(port.get_data(kUnicodeText, 1024)) << "read without open";
  this->expect_described_failure(port.last_error());
  EXPECT_FALSE(port.set_unicode_text(u"x")) << "write without open";
  this->expect_described_failure(port.last_error());

  ASSERT_TRUE(port.open());
  auto other_thread = std::async(std::launch::async, [&] {
    const bool opened = port.open();
    return std::pair{opened, port.last_error()};
  }).get();
  EXPECT_FALSE(other_thread.first);
  this->expect_described_failure(other_thread.second);
  EXPECT_TRUE(port.close());
  EXPECT_FALSE(port.close()) << "a second close";

  // Once closed, another thread may open it.
  EXPECT_TRUE(std::async(std::launch::async, [&] { return port.open() && port.close(); }).get());
}

TYPED_TEST_P(ClipboardContractTest, EveryWriteMovesTheSequenceNumber) {
  auto& port = *this->port_;
  const std::uint32_t first = port.sequence_number();
  EXPECT_NE(first, 0u);
  this->write("one");
  const std::uint32_t second = port.sequence_number();
  EXPECT_NE(second, first);
  this->write("one");  // the same text again is still a new copy
  EXPECT_NE(port.sequence_number(), second);
  EXPECT_NE(port.sequence_number(), 0u);
}

TYPED_TEST_P(ClipboardContractTest, TextRoundTripsAsWritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string large;
  for (int i = 0; large.size() < (256u << 10); ++i) large += "line " + std::to_string(i) + " \xC3\xA9\xE2\x82\xAC\n";
  const Case cases[] = {
      {"Ascii", "hello"},
      {"MultiByteAndLineBreaks", "caf\xC3\xA9 \xF0\x9F\x99\x82 line\r\nnext\n"},
      {"Empty", ""},
      {"QuarterMegabyte", large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    this->write(c.text);
    EXPECT_TRUE(this->port_->is_format_available(kUnicodeText));
    std::optional<std::string> got = this->read();
    ASSERT_TRUE(got) << "code " << this->last_code_;
    EXPECT_TRUE(*got == c.text) << "got " << got->size() << " bytes, want " << c.text.size();
  }
}

TYPED_TEST_P(ClipboardContractTest, FormatNamesRegisterOncePerName) {
  auto& port = *this->port_;
  const ClipboardFormat first = port.register_format("CanIncludeInClipboardHistory");
  const ClipboardFormat second = port.register_format("ExcludeClipboardContentFromMonitorProcessing");
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(first, kUnicodeText);
  EXPECT_EQ(port.register_format("CanIncludeInClipboardHistory"), first);
  // Plain text written by this program offers none of them.
  this->write("plain");
  EXPECT_FALSE(port.is_format_available(first));
  EXPECT_FALSE(port.is_format_available(second));
}

TYPED_TEST_P(ClipboardContractTest, TextLargerThanTheLimitIsRefusedAndThePortGoesOn) {
  const std::string text(4096, 'x');  // 8194 bytes of UTF-16 with its closing NUL
  this->write(text);
  EXPECT_FALSE(this->read(1024));
  this->expect_described_failure(this->last_code_);
  EXPECT_FALSE(this->read(8192)) << "one unit short of the closing NUL";

  std::optional<std::string> whole = this->read(8194);
  ASSERT_TRUE(whole) << "code " << this->last_code_;
  EXPECT_EQ(*whole, text);
}

REGISTER_TYPED_TEST_SUITE_P(ClipboardContractTest, OpenBelongsToTheCallingThread, EveryWriteMovesTheSequenceNumber,
                            TextRoundTripsAsWritten, FormatNamesRegisterOncePerName,
                            TextLargerThanTheLimitIsRefusedAndThePortGoesOn);

}  // namespace qv::clipboard_contract
