/*
 * Checks how the OpenAI key is stored, read, deleted and looked for, on a fake credential store
 * that can be told to fail. Tests arrange the store, call one of the four key functions, then
 * compare the result with the stored bytes, the count of writes or the log. Of the four, only the
 * presence check takes the log, and it returns a plain bool, so the log is where a store failure
 * shows.
 */
#include "ai/openai_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_credential_store.h"
#include "support/system_texts.h"
#include "support/temp_folder.h"

namespace qv::ai {
namespace {

using Call = FakeCredentialStore::Call;
using testing_support::read_file;
using testing_support::TempFolder;

// Takes unsigned values so that characters and numbers such as 0xD8 can be mixed in one list;
// std::byte has no implicit conversion from either.
std::vector<std::byte> bytes(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Has the fields a newly stored key gets, so it serves both to fill a store and as the expected
// result of a first write.
Credential key_credential(std::vector<std::byte> blob) {
  return {std::string(kKeyTargetName), "openai-api-key", "", "", std::move(blob)};
}

// "sk" as the store keeps it.
const std::vector<std::byte> kStoredSk = bytes({'s', 0, 'k', 0});

class OpenAiKeyTest : public testing::Test {
 protected:
  OpenAiKeyTest() { log_.init_folder(folder_.path()); }

  // The log's lines so far.
  std::string log_text() const { return read_file(folder_.file("quorvik.log")); }

  TempFolder folder_;
  LogFile log_;
};

// Each situation of the store against the four operations, each run on a fresh store.
TEST_F(OpenAiKeyTest, OutcomesOfTheStore) {
  // present and notice belong to the presence check; read, store and remove are the results of the
  // other three operations. An empty {} for an AiResult<void> means success.
  struct Case {
    std::string_view name;
    std::function<void(FakeCredentialStore&)> arrange;
    bool present;
    std::string notice;  // "" for none
    AiResult<std::string> read;
    AiResult<void> store;
    AiResult<void> remove;
  };
  const auto stored = [](FakeCredentialStore& store) { store.put(key_credential(kStoredSk)); };
  // The last four rows hold blobs that are not valid UTF-16: 00 D8 is the high surrogate D800
  // followed by a plain 'a', 00 DC is the low surrogate DC00 alone, and 3D D8 is a high surrogate
  // with nothing after it. They count as present because presence does not decode, and they can
  // still be overwritten or deleted.
  const Case cases[] = {
      {"unavailable", [](FakeCredentialStore& store) { store.set_unavailable(); }, false,
       "[keystore] " + testing_support::kKeyStoreUnavailable, std::unexpected(AiError::key_store()),
       std::unexpected(AiError::key_store()), std::unexpected(AiError::key_store())},
      {"not found", [](FakeCredentialStore&) {}, false, "", std::unexpected(AiError::no_key()), {}, {}},
      {"stored", stored, true, "", "sk", {}, {}},
      {"reading fails",
       [&](FakeCredentialStore& store) {
         // A good key is put in first, so the failed read is the only possible cause of the
         // outcome.
         stored(store);
         store.fail_next(Call::kRead, CredentialFailure::kOther);
       },
       false, "[keystore] cannot read the stored credential", std::unexpected(AiError::key_store()),
       // The write goes on with the default fields.
       {}, {}},
      {"writing fails", [](FakeCredentialStore& store) { store.fail_next(Call::kWrite, CredentialFailure::kOther); },
       false, "", std::unexpected(AiError::no_key()), std::unexpected(AiError::key_store()), {}},
      {"deleting fails",
       [&](FakeCredentialStore& store) {
         stored(store);
         store.fail_next(Call::kRemove, CredentialFailure::kOther);
       },
       true, "", "sk", {}, std::unexpected(AiError::key_store())},
      {"odd-length blob", [](FakeCredentialStore& store) { store.put(key_credential(bytes({'s', 0, 'k'}))); }, true,
       "", std::unexpected(AiError::key_store()), {}, {}},
      {"unpaired high surrogate",
       [](FakeCredentialStore& store) { store.put(key_credential(bytes({0x00, 0xD8, 'a', 0}))); }, true, "",
       std::unexpected(AiError::key_store()), {}, {}},
      {"unpaired low surrogate", [](FakeCredentialStore& store) { store.put(key_credential(bytes({0x00, 0xDC}))); },
       true, "", std::unexpected(AiError::key_store()), {}, {}},
      {"high surrogate at the end",
       [](FakeCredentialStore& store) { store.put(key_credential(bytes({'a', 0, 0x3D, 0xD8}))); }, true, "",
       std::unexpected(AiError::key_store()), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one log file, so its earlier length is what separates this case's lines from
    // those before.
    const std::string log_before = log_text();
    {
      // A new store for each operation matters: an armed failure is used up by the call it hits,
      // and a write or delete would change what the next operation finds.
      FakeCredentialStore store;
      c.arrange(store);
      EXPECT_EQ(openai_key_present(store, log_), c.present);
    }
    const std::string logged = log_text().substr(log_before.size());
    if (c.notice.empty()) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.notice), std::string::npos) << logged;
      // The first newline is also the last character, so exactly one line was written.
      EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line";
    }
    {
      FakeCredentialStore store;
      c.arrange(store);
      EXPECT_EQ(read_openai_key(store), c.read);
    }
    {
      FakeCredentialStore store;
      c.arrange(store);
      EXPECT_EQ(store_openai_key(store, "sk-new"), c.store);
    }
    {
      FakeCredentialStore store;
      c.arrange(store);
      EXPECT_EQ(delete_openai_key(store), c.remove);
    }
  }
}

TEST_F(OpenAiKeyTest, StoresTheKeyAsUtf16LittleEndianWithoutATerminator) {
  FakeCredentialStore store;
  ASSERT_TRUE(store_openai_key(store, "sk-\u00E9\U0001F600").has_value());
  // Compares the whole credential, so the default user name and the empty alias and comment are
  // checked too. U+1F600 becomes D83D DE00, low byte first: 3D D8 00 DE.
  EXPECT_EQ(store.stored(kKeyTargetName),
            key_credential(bytes({'s', 0, 'k', 0, '-', 0, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE})));
  EXPECT_EQ(read_openai_key(store), "sk-\u00E9\U0001F600");
}

TEST_F(OpenAiKeyTest, WritingOverACredentialKeepsWhatAnotherToolGaveIt) {
  FakeCredentialStore store;
  store.put({std::string(kKeyTargetName), "me@example.com", "work key", "set by hand", kStoredSk});
  ASSERT_TRUE(store_openai_key(store, "k2").has_value());
  // Only the blob changes; the user name, alias and comment are carried over from the credential
  // already there.
  EXPECT_EQ(store.stored(kKeyTargetName),
            (Credential{std::string(kKeyTargetName), "me@example.com", "work key", "set by hand",
                        bytes({'k', 0, '2', 0})}));
}

// The limit counts UTF-16 units, not characters or UTF-8 bytes: 640 emoji make 1280 units and fit,
// and one more 'a' makes 1281 and does not. A key that is not UTF-8 is refused in the same way, as
// the byte FF cannot occur in it.
TEST_F(OpenAiKeyTest, AKeyOverTwelveHundredEightyUnitsIsNotWritten) {
  struct Case {
    std::string_view name;
    std::string key;
    bool fits;
  };
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\U0001F600";  // two units each
  const Case cases[] = {
      {"1280 ASCII", std::string(1280, 'a'), true},
      {"1281 ASCII", std::string(1281, 'a'), false},
      {"640 pairs", astral, true},
      {"640 pairs and one more unit", astral + "a", false},
      {"not UTF-8", "sk-\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCredentialStore store;
    // An earlier key is in place so that a refused one can be shown to leave it alone.
    store.put(key_credential(kStoredSk));
    const auto stored = store_openai_key(store, c.key);
    if (c.fits) {
      EXPECT_TRUE(stored.has_value());
      EXPECT_EQ(read_openai_key(store), c.key);
    } else {
      EXPECT_EQ(stored, std::unexpected(AiError::key_store()));
      // The refusal comes before the store is asked to write, so nothing can be half replaced.
      EXPECT_EQ(store.calls(Call::kWrite), 0);
      EXPECT_EQ(read_openai_key(store), "sk") << "the earlier key stays";
    }
  }
}

TEST_F(OpenAiKeyTest, DeletingTwiceSucceedsBothTimes) {
  FakeCredentialStore store;
  store.put(key_credential(kStoredSk));
  EXPECT_TRUE(delete_openai_key(store).has_value());
  EXPECT_TRUE(delete_openai_key(store).has_value());
  // After the deletes the key is simply absent, which is not a failure and adds no log line.
  EXPECT_FALSE(openai_key_present(store, log_));
  EXPECT_EQ(log_text(), "");
}

TEST_F(OpenAiKeyTest, EveryPresenceCheckThatCannotReadLogsOnce) {
  FakeCredentialStore store;
  store.put(key_credential(kStoredSk));
  // Makes the next two reads fail and lets the third through.
  store.fail_next(Call::kRead, CredentialFailure::kOther, 2);
  EXPECT_FALSE(openai_key_present(store, log_));
  EXPECT_FALSE(openai_key_present(store, log_));
  EXPECT_TRUE(openai_key_present(store, log_));
  const std::string logged = log_text();
  // Two failed checks give two lines: the second is not suppressed as a repeat, and the successful
  // third adds none.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2);
}

}  // namespace
}  // namespace qv::ai
