/*
 * Decides at each vertical blank whether a display repaints. Both onVerticalBlank methods run a
 * chain of tests that stops at the first refusal, then store the time in their pacer and ask for
 * the repaint. The hasNewFrame question comes last because an answer built on FrameInputs::changed
 * is given once: asked at a blank that then refused, it would lose that change.
 */
#include "ui/widgets/SyncRepaintComponent.h"

#include "core/shared/MySharedData.h"
#include "ui/widgets/WindowVisibility.h"

#include <cstring>

bool RepaintPacer::isDue (double nowSeconds) const noexcept
{
    // At the default rate of 40 the gap is 0.025 s: with blanks 1/60 s apart, the first after a
    // repaint (0.017) is refused and the second (0.033) passes, which gives 30 repaints a second.
    return nowSeconds - lastRepaintTime >= 1.0 / (double) maxRepaintRate;
}

bool RepaintPacer::shouldRepaint (double nowSeconds) noexcept
{
    if (! isDue (nowSeconds))
        return false;

    lastRepaintTime = nowSeconds;
    return true;
}

bool FrameInputs::changed (const double* values, size_t count) noexcept
{
    // FNV-1a over the values' bits: equal values give equal numbers.
    juce::uint64 hash = 14695981039346656037ull;
    for (size_t k = 0; k < count; ++k)
    {
        const auto v = values[k];
        juce::uint64 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        for (int i = 0; i < 8; ++i)
        {
            hash ^= (bits >> (8 * i)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    // Without the flag, a first hash that happened to equal the initial 0 would pass as unchanged.
    const auto differs = ! known || hash != last;
    known = true;
    last = hash;
    return differs;
}

double getVBlankTimeSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

//==============================================================================
SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this]
              { onVerticalBlank (getVBlankTimeSeconds()); })
    , repaintSharedData (MySharedData::getInstance())
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

bool SyncRepaintComponent::onVerticalBlank (double nowSeconds)
{
    if (! isEnabled() || ! isWindowViewable (*this) || ! pacer.isDue (nowSeconds) || ! hasNewFrame())
        return false;

    // Known to be due by now, so the result is dropped: the call stores the time.
    pacer.shouldRepaint (nowSeconds);
    repaintNewFrame();
    return true;
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component& targetComponent)
    : target (&targetComponent)
    , sharedData (MySharedData::getInstance())
    , vblank (&targetComponent, [this]
              { onVerticalBlank (getVBlankTimeSeconds()); })
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

bool SyncRepaintProxy::onVerticalBlank (double nowSeconds)
{
    if (sharedData->noGraphPainting.load() || ! target->isEnabled() || ! isWindowViewable (*target) || ! pacer.isDue (nowSeconds)
        || (hasNewFrame != nullptr && ! hasNewFrame()))
        return false;

    pacer.shouldRepaint (nowSeconds);
    target->repaint();
    return true;
}
