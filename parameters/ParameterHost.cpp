/*
 * Reaches the host through two atomic function pointers: setGetters stores them, find and acquire
 * load and call them, and each gives null while its own pointer is null.
 */
#include "parameters/ParameterHost.h"

#include <atomic>

namespace
{
std::atomic<ParameterHost::Getter> hostFinder { nullptr }, hostAcquirer { nullptr };
} // namespace

void ParameterHost::setGetters (Getter find, Getter acquire) noexcept
{
    hostFinder.store (find);
    hostAcquirer.store (acquire);
}

std::shared_ptr<ParameterHost> ParameterHost::find()
{
    const auto getter = hostFinder.load();
    return getter != nullptr ? getter() : nullptr;
}

std::shared_ptr<ParameterHost> ParameterHost::acquire()
{
    const auto getter = hostAcquirer.load();
    return getter != nullptr ? getter() : nullptr;
}
