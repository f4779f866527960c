/*
 * Keeps one process-wide factory for the look behind a mutex, and finds the program's look by
 * casting the default look-and-feel.
 */
#include "parameters/ProgramLook.h"

#include <mutex>

namespace
{
std::mutex lookFactoryLock;
ProgramLook::Factory lookFactory;
} // namespace

ProgramLook* ProgramLook::findDefault() noexcept
{
    return dynamic_cast<ProgramLook*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

void ProgramLook::setFactory (Factory factory)
{
    const std::lock_guard<std::mutex> sl (lookFactoryLock);
    lookFactory = std::move (factory);
}

std::unique_ptr<ProgramLook> ProgramLook::create()
{
    Factory factory;
    {
        // Copied under the lock but called after it, so a factory may itself call setFactory.
        const std::lock_guard<std::mutex> sl (lookFactoryLock);
        factory = lookFactory;
    }
    return factory ? factory() : nullptr;
}
