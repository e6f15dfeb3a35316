#include "AtspiNodeText.h"

#include <algorithm>
#include <cstdio>

namespace tirn::atspiprobe {

std::string jsonString(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string take(gchar* text, GError* error)
{
    std::string out = text ? text : "";
    g_free(text);
    if (error)
        g_error_free(error);
    return out;
}

std::string roleName(AtspiAccessible* node)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_role_name(node, &error);
    return take(name, error);
}

std::string accessibleName(AtspiAccessible* node)
{
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(node, &error);
    return take(name, error);
}

std::string description(AtspiAccessible* node)
{
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_description(node, &error);
    return take(text, error);
}

std::string textMembers(AtspiAccessible* node, int limit)
{
    AtspiText* text = atspi_accessible_get_text_iface(node);
    if (!text)
        return {};
    GError* error = nullptr;
    const int count = atspi_text_get_character_count(text, &error);
    if (error)
        g_error_free(error);
    error = nullptr;
    const std::string whole = take(atspi_text_get_text(text, 0, std::min(count, limit), &error), error);
    std::string selected;
    error = nullptr;
    const int selections = atspi_text_get_n_selections(text, &error);
    if (error)
        g_error_free(error);
    for (int i = 0; i < selections; ++i) {
        if (AtspiRange* range = atspi_text_get_selection(text, i, nullptr)) {
            error = nullptr;
            selected += take(atspi_text_get_text(text, range->start_offset, range->end_offset, &error), error);
            g_free(range);
        }
    }
    std::string atCaret;
    error = nullptr;
    const int caret = atspi_text_get_caret_offset(text, &error);
    if (error)
        g_error_free(error);
    if (caret >= 0) {
        // As Orca asks for it.
        if (AtspiTextRange* range = atspi_text_get_text_at_offset(text, caret, ATSPI_TEXT_BOUNDARY_CHAR, nullptr)) {
            atCaret = range->content ? range->content : "";
            g_free(range->content);
            g_free(range);
        }
    }
    g_object_unref(text);
    return ",\"text\":" + jsonString(whole.c_str()) + ",\"selected\":" + jsonString(selected.c_str())
        + ",\"atCaret\":" + jsonString(atCaret.c_str());
}

} // namespace tirn::atspiprobe
