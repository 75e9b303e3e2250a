// File: commands/snippet_commands.h
//
// The page's snippet commands (create_snippet, list_snippets, fill_snippet,
// delete_snippet). A snippet reaches the page as its Snippet form
// (page_json.h); its template never does.
#pragma once

#include <expected>
#include <string_view>

#include "commands/command_context.h"
#include "commands/dispatcher.h"
#include "snippets/template.h"

namespace qv::commands {

// The checks create_snippet makes before it stores anything, in the order the
// page reports them: the trimmed name, empty or over 80 characters, then a
// blank template. Returns the trimmed name.
[[nodiscard]] std::expected<std::string_view, snippets::SnippetError> check_new_snippet(
    std::string_view name, std::string_view template_text);

void register_snippet_commands(CommandDispatcher& dispatcher, const CommandContext& context);

}  // namespace qv::commands
