#pragma once

// What the tests' screen-reader client reads of one node through libatspi: its role, name,
// description and text, as plain strings or JSON.

#include <string>

#include <atspi/atspi.h>

namespace tirn::atspiprobe {

// `text` as a JSON string, quotes included (empty for null).
std::string jsonString(const char* text);

// The text of one call, or empty when it failed; frees both.
std::string take(gchar* text, GError* error);

std::string roleName(AtspiAccessible* node);
std::string accessibleName(AtspiAccessible* node);
std::string description(AtspiAccessible* node);

// What a reader reads of a node's text: all of it (up to `limit` characters), what is selected
// and the character at the caret, as the members of a JSON object (with a leading comma), or
// nothing when it has no text.
std::string textMembers(AtspiAccessible* node, int limit);

} // namespace tirn::atspiprobe
