// The Credential Manager adapter on a real Windows credential store (Wine's in
// CI), with the credential also written and read here through CredWriteW and
// CredReadW, as another tool would see it.
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai/openai_key.h"
#include "platform/windows/credential_win.h"

namespace qv::win_shell {
namespace {

using ai::AiError;

// The adapter and the direct calls below meet on this one name, so it has to match the one the
// adapter builds; otherwise read_directly would find nothing after a store. The tests share this
// single entry, so two of them running at once for the same user would disturb each other.
constexpr const wchar_t* kTarget = L"openai-api-key.Quorvik";

// Writes each unit low byte first, so U+00E9 gives E9 00 and U+1F600, the units D83D DE00, gives
// 3D D8 00 DE. Nothing is validated and no terminator is added, which lets the malformed cases
// build a blob with an unpaired surrogate.
std::vector<BYTE> bytes_of(std::u16string_view units) {
  std::vector<BYTE> bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}

// The defaults differ from what a first store through the adapter writes, so finding them after an
// overwrite proves they were kept rather than written anew.
struct OtherToolCredential {
  std::wstring user_name = L"someone";
  std::wstring target_alias = L"work key";
  std::wstring comment = L"set by hand";
  std::vector<BYTE> blob;
};

// Takes its argument by value because CREDENTIALW holds non-const pointers: they point into this
// copy, which lives until CredWriteW has returned. A failed ASSERT_TRUE leaves only this helper,
// and the calling test goes on.
void write_directly(OtherToolCredential fields) {
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(kTarget);
  credential.UserName = fields.user_name.data();
  credential.TargetAlias = fields.target_alias.data();
  credential.Comment = fields.comment.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  credential.CredentialBlob = fields.blob.data();
  credential.CredentialBlobSize = static_cast<DWORD>(fields.blob.size());
  ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
}

struct ReadBack {
  DWORD type = 0;
  DWORD persist = 0;
  DWORD flags = 0;
  DWORD attribute_count = 0;
  std::optional<std::wstring> user_name;  // nullopt: absent
  std::optional<std::wstring> target_alias;
  std::optional<std::wstring> comment;
  std::vector<BYTE> blob;
};

// Keeps a null pointer apart from an empty string, which a plain std::wstring could not do.
std::optional<std::wstring> text_of(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  return text;
}

// Gives nullopt on any failure of CredReadW, not just for a missing credential. The strings and
// the blob lie in the block that CredFree releases, so all of it is copied first.
std::optional<ReadBack> read_directly() {
  CREDENTIALW* found = nullptr;
  if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
  // The values are matched by position, so their order must follow the fields of ReadBack.
  ReadBack back{found->Type,
                found->Persist,
                found->Flags,
                found->AttributeCount,
                text_of(found->UserName),
                text_of(found->TargetAlias),
                text_of(found->Comment),
                {found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize}};
  CredFree(found);
  return back;
}

class CredentialWinTest : public testing::Test {
 protected:
  void SetUp() override {
    // The result is ignored since finding nothing is the normal case. An entry left by an aborted
    // run would turn the first-store test into an overwrite.
    CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0);
    ASSERT_TRUE(store_.open());
  }
  void TearDown() override { CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0); }

  CredentialManagerStore store_;
};

TEST_F(CredentialWinTest, FirstStoreWritesTheGenericCredentialWithTheKeyAsUtf16Units) {
  // A letter outside ASCII and one outside the Basic Multilingual Plane (two units).
  const std::string key = "sk-\xC3\xA9-\xF0\x9F\x98\x80";
  ASSERT_TRUE(store_openai_key(store_, key));

  const auto back = read_directly();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(back->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(back->flags, 0u);
  EXPECT_EQ(back->attribute_count, 0u);
  EXPECT_EQ(back->user_name, L"openai-api-key");
  EXPECT_EQ(back->target_alias, L"");  // empty, not absent
  EXPECT_EQ(back->comment, L"");
  // Seven units, so 14 bytes: five for the letters and dashes, two for the surrogate pair.
  // Comparing the whole vector also catches extra bytes at the end.
  EXPECT_EQ(back->blob, bytes_of(u"sk-\u00E9-\U0001F600"));  // no terminating zero
  EXPECT_EQ(read_openai_key(store_), key);
}

TEST_F(CredentialWinTest, OverwriteKeepsWhatAnotherToolGaveTheCredential) {
  write_directly({.blob = bytes_of(u"old-key")});
  ASSERT_TRUE(store_openai_key(store_, "new-key"));

  const auto back = read_directly();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_name, L"someone");
  EXPECT_EQ(back->target_alias, L"work key");
  EXPECT_EQ(back->comment, L"set by hand");
  EXPECT_EQ(back->blob, bytes_of(u"new-key"));
  EXPECT_EQ(read_openai_key(store_), "new-key");
}

TEST_F(CredentialWinTest, BlobThatIsNotUtf16CountsAsPresentButCannotBeRead) {
  struct Case {
    const char* name;
    std::vector<BYTE> blob;
  };
  const Case cases[] = {
      {"odd number of bytes", {'s', 0, 'k', 0, '-'}},
      {"unpaired high surrogate", bytes_of(u"sk\xD83D")},
      {"lone low surrogate", bytes_of(u"\xDE00sk")},
  };
  // Each pass replaces the credential of the pass before, as target and type are the same, so
  // nothing needs deleting in between.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_directly({.blob = c.blob});
    EXPECT_TRUE(openai_key_present(store_));
    EXPECT_EQ(read_openai_key(store_), std::unexpected(AiError::key_store()));
  }
}

TEST_F(CredentialWinTest, DeleteRemovesTheCredentialAndSucceedsAgainWhenItIsGone) {
  ASSERT_TRUE(store_openai_key(store_, "sk-test"));
  EXPECT_TRUE(delete_openai_key(store_));
  EXPECT_FALSE(read_directly());
  EXPECT_TRUE(delete_openai_key(store_));
  // The store itself reports the missing entry, while delete_openai_key just above counts the same
  // state as success.
  EXPECT_EQ(store_.remove("openai-api-key.Quorvik"), std::unexpected(ai::CredentialFailure::kNotFound));
  EXPECT_FALSE(openai_key_present(store_));
  EXPECT_EQ(read_openai_key(store_), std::unexpected(AiError::no_key()));
}

}  // namespace
}  // namespace qv::win_shell
