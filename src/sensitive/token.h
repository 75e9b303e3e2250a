// File: sensitive/token.h
//
// Detectors for credentials recognised by their shape: cloud access key ids,
// API tokens of well-known services (plus PEM private-key headers), and long
// random-looking runs of token characters.
#pragma once

#include <string_view>

namespace qv {

// The shapes, in RE2 syntax, where \b, \d and \w are ASCII-only.
inline constexpr std::string_view kCloudAccessKeyPattern = R"(\bAKIA[0-9A-Z]{16}\b)";

// One alternative per kind of token, each behind a word boundary, with the PEM
// private-key header last and unbounded. Prefixes are the ones the services
// publish; the body lengths are theirs too.
inline constexpr std::string_view kApiTokenPattern =
    R"(\b(?:)"
    R"(sk-(?:proj-|ant-)?[A-Za-z0-9_\-]{20,})"            // OpenAI, Anthropic
    R"(|gh[pousr]_[A-Za-z0-9]{36}\b)"                     // GitHub classic
    R"(|github_pat_[A-Za-z0-9_]{50,})"                    // GitHub fine-grained
    R"(|AIza[A-Za-z0-9_\-]{35}\b)"                        // Google
    R"(|xox[bpars]-[A-Za-z0-9\-]{10,})"                   // Slack
    R"(|(?:sk|pk|rk|ek)_(?:live|test)_[A-Za-z0-9]{16,})"  // Stripe
    R"(|glpat-[A-Za-z0-9_\-]{20}\b)"                      // GitLab
    R"(|npm_[A-Za-z0-9]{36}\b)"                           // npm
    R"(|hf_[A-Za-z0-9]{30,})"                             // Hugging Face
    R"(|shp(?:at|ss)_[a-fA-F0-9]{32}\b)"                  // Shopify
    R"(|SG\.[A-Za-z0-9_\-]{20,}\.[A-Za-z0-9_\-]{20,})"    // SendGrid
    R"(|sq0(?:atp|csp)-[A-Za-z0-9_\-]{20,})"              // Square
    R"(|SK[a-f0-9]{32}\b))"                               // Twilio
    R"(|-----BEGIN [A-Z ]*PRIVATE KEY-----)";             // PEM, RFC 7468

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
