// SPDX-License-Identifier: MIT
// A thumbnail client of the session bus's org.freedesktop.thumbnails
// service, as a file manager is: queues every FILE=MIME for every flavour
// the service offers and waits for each request's Finished signal, with a
// generous bound in place of any sleep. Prints one line per file and
// flavour: "ready FLAVOUR PATH-OF-THE-CACHED-THUMBNAIL FILE" or
// "error FLAVOUR FILE MESSAGE". Exit 0 when every request finished, 3 on
// the bound, 4 when the service could not be asked.
//
//   tumbler_client SECONDS FILE=MIME...
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kService = "org.freedesktop.thumbnails.Thumbnailer1";
constexpr const char* kPath = "/org/freedesktop/thumbnails/Thumbnailer1";

struct State {
    GMainLoop* loop = nullptr;
    std::map<guint32, std::string> flavourOf;  // handle -> flavour
    std::set<guint32> finished;
    std::vector<std::string> lines;
    bool timedOut = false;
};

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

std::string CachedPath(const std::string& flavour, const std::string& uri)
{
    const GString_ md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
    return std::string(g_get_user_cache_dir()) + "/thumbnails/" + flavour + "/" + md5.get() + ".png";
}

void OnSignal(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
              gpointer data)
{
    auto& state = *static_cast<State*>(data);
    const std::string signal = name;
    guint32 handle = 0;
    if (signal == "Ready") {
        GVariantIter* uris = nullptr;
        g_variant_get(parameters, "(uas)", &handle, &uris);
        const char* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            state.lines.push_back("ready " + state.flavourOf[handle] + " " +
                                  CachedPath(state.flavourOf[handle], uri) + " " + uri);
        g_variant_iter_free(uris);
    } else if (signal == "Error") {
        GVariantIter* uris = nullptr;
        gint32 code = 0;
        const char* message = nullptr;
        g_variant_get(parameters, "(uasi&s)", &handle, &uris, &code, &message);
        const char* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            state.lines.push_back("error " + state.flavourOf[handle] + " " + uri + " " + message);
        g_variant_iter_free(uris);
    } else if (signal == "Finished") {
        g_variant_get(parameters, "(u)", &handle);
        state.finished.insert(handle);
        bool all = true;
        for (const auto& [queued, flavour] : state.flavourOf)
            all = all && state.finished.count(queued) != 0;
        if (all)
            g_main_loop_quit(state.loop);
    }
}

gboolean OnBound(gpointer data)
{
    auto& state = *static_cast<State*>(data);
    state.timedOut = true;
    g_main_loop_quit(state.loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const guint bound = static_cast<guint>(std::atoi(argv[1]));
    std::vector<std::string> uris, types;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.rfind('=');
        GError* error = nullptr;
        const GString_ uri(g_filename_to_uri(arg.substr(0, eq).c_str(), nullptr, &error));
        if (!uri)
            return 2;
        uris.push_back(uri.get());
        types.push_back(arg.substr(eq + 1));
    }

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 4;
    }
    State state;
    state.loop = g_main_loop_new(nullptr, FALSE);
    // Subscribed before anything is queued, so that no signal is missed.
    const guint subscription = g_dbus_connection_signal_subscribe(bus, nullptr, kService, nullptr, kPath, nullptr,
                                                                  G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, &state, nullptr);

    // Starting the service by activation may take a while on a busy machine.
    const int callTimeoutMs = static_cast<int>(bound) * 1000;
    GVariant* flavours = g_dbus_connection_call_sync(bus, kService, kPath, kService, "GetFlavors", nullptr,
                                                     G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                                     nullptr, &error);
    if (!flavours) {
        std::fprintf(stderr, "GetFlavors: %s\n", error->message);
        return 4;
    }
    // One flavour at a time, each waited for: requests for several sizes
    // of one file at once are the service's business, not what is tested.
    std::vector<std::string> names;
    GVariantIter* iter = nullptr;
    g_variant_get(flavours, "(as)", &iter);
    const char* flavour = nullptr;
    while (g_variant_iter_next(iter, "&s", &flavour))
        names.emplace_back(flavour);
    g_variant_iter_free(iter);
    g_variant_unref(flavours);

    for (const std::string& name : names) {
        GVariantBuilder uriList, typeList;
        g_variant_builder_init(&uriList, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&typeList, G_VARIANT_TYPE("as"));
        for (size_t i = 0; i < uris.size(); ++i) {
            g_variant_builder_add(&uriList, "s", uris[i].c_str());
            g_variant_builder_add(&typeList, "s", types[i].c_str());
        }
        // Built from its parts: the varargs form sent a malformed body.
        GVariant* arguments[] = {g_variant_builder_end(&uriList), g_variant_builder_end(&typeList),
                                 g_variant_new_string(name.c_str()), g_variant_new_string("default"),
                                 g_variant_new_uint32(0)};
        GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Queue",
                                                      g_variant_new_tuple(arguments, 5), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
        if (!reply) {
            std::fprintf(stderr, "Queue %s: %s\n", name.c_str(), error->message);
            return 4;
        }
        guint32 handle = 0;
        g_variant_get(reply, "(u)", &handle);
        state.flavourOf[handle] = name;
        g_variant_unref(reply);
        const guint timer = g_timeout_add_seconds(bound, OnBound, &state);
        g_main_loop_run(state.loop);
        if (state.timedOut)
            break;
        g_source_remove(timer);
    }
    for (const std::string& line : state.lines)
        std::printf("%s\n", line.c_str());
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    g_main_loop_unref(state.loop);
    g_object_unref(bus);
    return state.timedOut ? 3 : 0;
}
