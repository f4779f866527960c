#include "ui/widgets/SyncRepaintComponent.h"

#include "core/shared/MySharedData.h"

bool RepaintPacer::shouldRepaint (double nowSeconds) noexcept
{
    if (nowSeconds - lastRepaintTime < 1.0 / (double) maxRepaintRate)
        return false;

    lastRepaintTime = nowSeconds;
    return true;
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
    if (! isEnabled() || ! pacer.shouldRepaint (nowSeconds))
        return false;

    repaint();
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
    if (sharedData->noGraphPainting.load() || ! target->isEnabled() || ! pacer.shouldRepaint (nowSeconds))
        return false;

    target->repaint();
    return true;
}
