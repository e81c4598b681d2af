#include "questions.h"

#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace wayland {
namespace {

// The global by which a compositor offers to draw its clients' title bars.
constexpr std::string_view kDecorationManager = "zxdg_decoration_manager_v1";

void noteGlobal(void *data, wl_registry * /*registry*/, uint32_t /*name*/, const char *interface, uint32_t /*version*/)
{
    if (interface != nullptr && kDecorationManager == interface)
        *static_cast<bool *>(data) = true;
}

void ignoreRemoval(void * /*data*/, wl_registry * /*registry*/, uint32_t /*name*/) { }

constexpr wl_registry_listener kRegistryListener = {noteGlobal, ignoreRemoval};

} // namespace

void askDisplay(const QByteArray &name)
{
    errno = 0;
    wl_display *connection = wl_display_connect(name.constData());
    if (connection == nullptr) {
        probe::say(question::outOfResources(errno) ? question::kOutOfResources : question::kFails, true);
        return;
    }
    bool decorates = false;
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kRegistryListener, &decorates);
    const bool answered = wl_display_roundtrip(connection) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    probe::say(!answered ? question::kFails : decorates ? question::kDecorates : question::kAnswers, true);
}

} // namespace wayland
