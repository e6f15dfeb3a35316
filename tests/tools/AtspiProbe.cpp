// A small screen-reader client for the tests: it reads what assistive technology sees of a
// program through libatspi, the library screen readers use, from a process of its own (the
// program answers each question from its event loop, which a caller in its own process would
// hold up). One JSON object a line on the standard output.
//
//   tirn-atspi-probe tree PID [X Y W H]
//                                  every window of the program PID (or the one with those
//                                  screen extents), node by node, then "end"
//   tirn-atspi-probe listen PID    the program's notifications, alerts, focus, name and value
//                                  changes as they come, after a first "ready" line, until killed
//   tirn-atspi-probe read PID MS   a screen reader at work: listens as above, and to every
//                                  other kind of event Orca listens to, reads around each event's
//                                  source as Orca does, and (MS above 0) walks the program's
//                                  active window again every MS milliseconds, printing one "walk"
//                                  line per whole walk, until killed; each event's line then carries
//                                  what the source's text holds as a reader reads it (whole,
//                                  selected, at the caret)
//   tirn-atspi-probe do PID ROLE NAME ACTION
//                                  on the first showing node of that role and name (or labelled
//                                  by a node of that name) in the program's windows: "focus"
//                                  gives it the keyboard, any other word runs its action of that
//                                  name ("Press", "Toggle"…)
#include "AtspiNodeText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <atspi/atspi.h>
#include <signal.h>
#include <sys/prctl.h>

namespace {

using namespace tirn::atspiprobe;

// The nicks of its states ("showing", "focusable"…) as a JSON array.
std::string states(AtspiStateSet* set, bool& showing)
{
    showing = false;
    std::string out = "[";
    GArray* list = set ? atspi_state_set_get_states(set) : nullptr;
    GEnumClass* names = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    for (guint i = 0; list && i < list->len; ++i) {
        const AtspiStateType state = g_array_index(list, AtspiStateType, i);
        showing = showing || state == ATSPI_STATE_SHOWING;
        const GEnumValue* value = g_enum_get_value(names, state);
        if (i > 0)
            out += ",";
        out += jsonString(value ? value->value_nick : "unknown");
    }
    g_type_class_unref(names);
    if (list)
        g_array_free(list, TRUE);
    return out + "]";
}

std::string extents(AtspiAccessible* node)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component)
        return "null";
    GError* error = nullptr;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error) {
        g_error_free(error);
        return "null";
    }
    char out[96];
    std::snprintf(out, sizeof out, "[%d,%d,%d,%d]", r->x, r->y, r->width, r->height);
    g_free(r);
    return out;
}

// The nodes from the window down to the one being read, by their object paths.
std::vector<std::string> g_ancestors;

bool isAncestor(AtspiAccessible* node)
{
    const char* path = ATSPI_OBJECT(node)->path;
    return path && std::find(g_ancestors.begin(), g_ancestors.end(), path) != g_ancestors.end();
}

// The names of the nodes that label it (its "labelled by" relation), as a JSON array: a screen
// reader says them in place of its name, but for a node that holds it (a group's title).
std::string labels(AtspiAccessible* node)
{
    std::string out = "[";
    GArray* relations = atspi_accessible_get_relation_set(node, nullptr);
    bool first = true;
    for (guint i = 0; relations && i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
            for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
                AtspiAccessible* target = atspi_relation_get_target(relation, t);
                if (!target)
                    continue;
                if (isAncestor(target)) {
                    g_object_unref(target);
                    continue;
                }
                if (!first)
                    out += ",";
                first = false;
                out += jsonString(accessibleName(target).c_str());
                g_object_unref(target);
            }
        }
        g_object_unref(relation);
    }
    if (relations)
        g_array_free(relations, TRUE);
    return out + "]";
}

int g_nextID = 0;
// Walks without printing their nodes.
bool g_quiet = false;

// One line per node, then its children while it shows; `window` is the index of its window.
void walk(AtspiAccessible* node, int parent, int window, int depth)
{
    const int id = g_nextID++;
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    bool showing = false;
    const std::string stateList = states(set, showing);
    if (set)
        g_object_unref(set);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(node, &error);
    if (error)
        g_error_free(error);
    // Everything a reader asks of a node, printed or not.
    const std::string role = jsonString(roleName(node).c_str());
    const std::string name = jsonString(accessibleName(node).c_str());
    const std::string text = jsonString(description(node).c_str());
    const std::string labelList = showing ? labels(node) : "[]";
    const std::string box = extents(node);
    const std::string held = showing ? textMembers(node, 2000) : std::string();
    if (!g_quiet)
        std::printf("{\"id\":%d,\"parent\":%d,\"window\":%d,\"depth\":%d,\"role\":%s,\"name\":%s,"
                    "\"description\":%s,\"labels\":%s,\"states\":%s,\"extents\":%s,\"children\":%d%s}\n",
                    id, parent, window < 0 ? id : window, depth, role.c_str(), name.c_str(), text.c_str(),
                    labelList.c_str(), stateList.c_str(), box.c_str(), count, held.c_str());
    if (!showing || depth > 80)
        return;
    g_ancestors.push_back(ATSPI_OBJECT(node)->path ? ATSPI_OBJECT(node)->path : "");
    for (int i = 0; i < count; ++i) {
        GError* childError = nullptr;
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &childError);
        if (childError)
            g_error_free(childError);
        if (!child)
            continue;
        walk(child, id, window < 0 ? id : window, depth + 1);
        g_object_unref(child);
    }
    g_ancestors.pop_back();
}

// The program's node on the desktop, or null.
AtspiAccessible* application(int pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    if (error)
        g_error_free(error);
    AtspiAccessible* found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        if (int(atspi_accessible_get_process_id(app, nullptr)) == pid)
            found = app;
        else
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

bool sameRect(AtspiAccessible* node, const int* rect)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(node);
    if (!component)
        return false;
    AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    const bool same = r && r->x == rect[0] && r->y == rect[1] && r->width == rect[2] && r->height == rect[3];
    g_free(r);
    return same;
}

bool isActive(AtspiAccessible* node)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    const bool active = set && atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
    if (set)
        g_object_unref(set);
    return active;
}

// Only the active window, as a reader at work reads it, when a walk is a reader's.
bool g_activeOnly = false;

// The windows of the program, or only those at `window` (x, y, width, height) when given.
int tree(int pid, const int* window)
{
    AtspiAccessible* app = application(pid);
    if (!app) {
        if (!g_quiet)
            std::printf("{\"error\":\"no application with that process\"}\n");
        return 2;
    }
    atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(app, &error);
    if (error)
        g_error_free(error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* top = atspi_accessible_get_child_at_index(app, i, nullptr);
        if (!top)
            continue;
        if ((!window || sameRect(top, window)) && (!g_activeOnly || isActive(top)))
            walk(top, -1, -1, 0);
        g_object_unref(top);
    }
    g_object_unref(app);
    if (!g_quiet)
        std::printf("{\"end\":true}\n");
    return 0;
}

int g_listenedPid = 0;
// Listening as a reader at work: each event's source is read with what lies around it.
bool g_reading = false;

// What a reader asks of a node beside its name and role, as Orca does on each event: where it
// sits among its parent's children, its attributes, and every node its relations point to.
void readDetails(AtspiAccessible* node)
{
    (void)atspi_accessible_get_index_in_parent(node, nullptr);
    if (GHashTable* attributes = atspi_accessible_get_attributes(node, nullptr))
        g_hash_table_unref(attributes);
    GArray* relations = atspi_accessible_get_relation_set(node, nullptr);
    for (guint i = 0; relations && i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
            if (AtspiAccessible* target = atspi_relation_get_target(relation, t)) {
                (void)roleName(target);
                (void)accessibleName(target);
                g_object_unref(target);
            }
        }
        g_object_unref(relation);
    }
    if (relations)
        g_array_free(relations, TRUE);
}

// What a reader reads on an event: the source's parents up to its window, and its children.
void readAround(AtspiAccessible* source)
{
    readDetails(source);
    AtspiAccessible* node = source;
    g_object_ref(node);
    for (int up = 0; node && up < 40; ++up) {
        (void)roleName(node);
        (void)accessibleName(node);
        if (AtspiStateSet* set = atspi_accessible_get_state_set(node))
            g_object_unref(set);
        AtspiAccessible* parent = atspi_accessible_get_parent(node, nullptr);
        g_object_unref(node);
        node = parent;
        if (node && atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_APPLICATION) {
            g_object_unref(node);
            node = nullptr;
        }
    }
    const int count = atspi_accessible_get_child_count(source, nullptr);
    for (int i = 0; i < count && i < 50; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(source, i, nullptr);
        if (!child)
            continue;
        (void)roleName(child);
        (void)accessibleName(child);
        (void)description(child);
        g_object_unref(child);
    }
}

void heard(AtspiEvent* event, void*)
{
    AtspiAccessible* source = event->source;
    if (!source)
        return;
    AtspiAccessible* app = atspi_accessible_get_application(source, nullptr);
    const int pid = app ? int(atspi_accessible_get_process_id(app, nullptr)) : 0;
    if (app)
        g_object_unref(app);
    if (pid != g_listenedPid)
        return;
    // What a screen reader reads of the source now, not what an earlier event left cached.
    atspi_accessible_clear_cache(source);
    if (g_reading)
        readAround(source);
    AtspiStateSet* set = atspi_accessible_get_state_set(source);
    bool showing = false;
    const std::string stateList = states(set, showing);
    if (set)
        g_object_unref(set);
    // What came with the event: the text inserted or removed, a new name…
    const char* data = G_VALUE_HOLDS_STRING(&event->any_data) ? g_value_get_string(&event->any_data) : "";
    const std::string held = g_reading ? textMembers(source, 2000) : std::string();
    std::printf("{\"type\":%s,\"detail1\":%d,\"role\":%s,\"name\":%s,\"states\":%s,\"data\":%s%s}\n",
                jsonString(event->type).c_str(), event->detail1, jsonString(roleName(source).c_str()).c_str(),
                jsonString(accessibleName(source).c_str()).c_str(), stateList.c_str(), jsonString(data).c_str(),
                held.c_str());
    std::fflush(stdout);
}

int g_walks = 0;

gboolean walkAgain(gpointer data)
{
    const int pid = GPOINTER_TO_INT(data);
    // What a walk prints of the nodes is not wanted here, only that it went through.
    g_quiet = true;
    g_activeOnly = true;
    const int answer = tree(pid, nullptr);
    g_activeOnly = false;
    g_quiet = false;
    if (answer == 0)
        std::printf("{\"walk\":%d}\n", ++g_walks);
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

int listen(int pid, bool reading = false, int every = 0)
{
    g_listenedPid = pid;
    g_reading = reading;
    if (every > 0)
        g_timeout_add(guint(every), walkAgain, GINT_TO_POINTER(pid));
    AtspiEventListener* listener = atspi_event_listener_new(heard, nullptr, nullptr);
    for (const char* type :
         {"object:state-changed:showing", "object:property-change:accessible-name", "object:announcement",
          "window:create", "object:state-changed:focused", "window:activate", "window:deactivate",
          // What Orca listens to as well: a toolkit tells a value's change only to a reader that asks.
          "object:value-changed", "object:property-change:accessible-value", "object:selection-changed"}) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, type, &error)) {
            std::printf("{\"error\":%s}\n", jsonString(error ? error->message : type).c_str());
            return 2;
        }
    }
    // A reader at work listens to all Orca listens to: the program sends only the kinds of
    // events some client listens for, so these make it take the roads it takes under Orca.
    const std::vector<const char*> alsoRead = {"object:children-changed",
                                               "object:state-changed",
                                               "object:property-change",
                                               "object:text-changed",
                                               "object:text-caret-moved",
                                               "object:text-selection-changed",
                                               "object:active-descendant-changed",
                                               "window:",
                                               "focus:"};
    for (const char* type : g_reading ? alsoRead : std::vector<const char*>{}) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, type, &error)) {
            std::printf("{\"error\":%s}\n", jsonString(error ? error->message : type).c_str());
            return 2;
        }
    }
    std::printf("{\"ready\":true}\n");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}

// Whether a node of that name labels `node`.
bool labelledBy(AtspiAccessible* node, const std::string& name)
{
    bool found = false;
    GArray* relations = atspi_accessible_get_relation_set(node, nullptr);
    for (guint i = 0; relations && i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
            for (gint t = 0; t < atspi_relation_get_n_targets(relation) && !found; ++t) {
                if (AtspiAccessible* target = atspi_relation_get_target(relation, t)) {
                    found = accessibleName(target) == name;
                    g_object_unref(target);
                }
            }
        }
        g_object_unref(relation);
    }
    if (relations)
        g_array_free(relations, TRUE);
    return found;
}

// The first showing node of that role and name under `node`, with a reference, or null.
AtspiAccessible* findShowing(AtspiAccessible* node, const std::string& role, const std::string& name, int depth)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    const bool showing = set && atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
    if (set)
        g_object_unref(set);
    if (!showing || depth > 80)
        return nullptr;
    if (roleName(node) == role && (accessibleName(node) == name || labelledBy(node, name))) {
        g_object_ref(node);
        return node;
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        AtspiAccessible* found = findShowing(child, role, name, depth + 1);
        g_object_unref(child);
        if (found)
            return found;
    }
    return nullptr;
}

// Gives the keyboard to, or runs an action of, a node of the program, as a reader's user can.
int act(int pid, const std::string& role, const std::string& name, const std::string& action)
{
    AtspiAccessible* app = application(pid);
    if (!app) {
        std::printf("{\"error\":\"no application with that process\"}\n");
        return 2;
    }
    atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
    AtspiAccessible* node = nullptr;
    const int count = atspi_accessible_get_child_count(app, nullptr);
    for (int i = 0; i < count && !node; ++i) {
        AtspiAccessible* top = atspi_accessible_get_child_at_index(app, i, nullptr);
        if (!top)
            continue;
        node = findShowing(top, role, name, 0);
        g_object_unref(top);
    }
    g_object_unref(app);
    if (!node) {
        std::printf("{\"error\":\"no such node on screen\"}\n");
        return 1;
    }
    bool done = false;
    if (action == "focus") {
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            done = atspi_component_grab_focus(component, nullptr);
            g_object_unref(component);
        }
    } else if (AtspiAction* actions = atspi_accessible_get_action_iface(node)) {
        const int n = atspi_action_get_n_actions(actions, nullptr);
        for (int i = 0; i < n && !done; ++i) {
            GError* error = nullptr;
            if (take(atspi_action_get_action_name(actions, i, &error), error) == action)
                done = atspi_action_do_action(actions, i, nullptr);
        }
        g_object_unref(actions);
    }
    g_object_unref(node);
    std::printf(done ? "{\"done\":true}\n" : "{\"error\":\"the node did not do it\"}\n");
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Never outlives the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (argc != 3 && argc != 4 && argc != 6 && argc != 7)
        return 64;
    if (atspi_init() < 0)
        return 3;
    atspi_set_timeout(5000, 10000);
    const std::string command = argv[1];
    const int pid = std::atoi(argv[2]);
    if (command == "tree" && argc == 7) {
        const int window[4] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
        return tree(pid, window);
    }
    if (command == "tree")
        return tree(pid, nullptr);
    if (command == "do" && argc == 6)
        return act(pid, argv[3], argv[4], argv[5]);
    if (command == "listen")
        return listen(pid);
    if (command == "read" && argc == 4) {
        // A reader does not wait long on an object that went: it reads on.
        atspi_set_timeout(300, 1000);
        return listen(pid, true, std::atoi(argv[3]));
    }
    return 64;
}
