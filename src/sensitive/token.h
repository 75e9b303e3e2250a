// File: sensitive/token.h
//
// Detectors for credentials recognised by their shape: cloud access key ids,
// API tokens of well-known services (plus PEM private-key headers), and long
// random-looking runs of token characters.
#pragma once

#include <string_view>

namespace qv {

// An AWS long-term access key id ("AKIA" and 16 of [0-9A-Z], a word on its own).
bool contains_cloud_access_key(std::string_view text);

// A token with a published service prefix (OpenAI, Anthropic, GitHub, Google,
// Slack, Stripe, GitLab, npm, Hugging Face, Shopify, SendGrid, Square, Twilio),
// or the opening line of a PEM private-key block.
bool contains_api_token(std::string_view text);

// Some maximal run of [A-Za-z0-9+/=_-] of 32 to 128 characters that mixes
// lower case, upper case and digits evenly, has no stretch of more than six
// characters of one class and carries at least 4 bits of entropy per character.
bool contains_high_entropy_token(std::string_view text);

}  // namespace qv
