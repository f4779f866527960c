#pragma once

#include "core/chain/BuiltInEffectList.h"
#include "core/processor/InternalPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tamberlo::test
{
// Above every type id the factory knows.
constexpr int highestEffectTypeIdTried = 200;

// Makes every effect the factory builds, one at a time, and hands it over with its type id traced.
inline void forEachFactoryEffect (const std::function<void (InternalPlugin&)>& visit)
{
    for (int typeId = 0; typeId <= highestEffectTypeIdTried; ++typeId)
    {
        if (! BuiltInEffectList::isMadeByFactory (typeId))
            continue;
        SCOPED_TRACE ("effect type " + std::to_string (typeId));
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::createEffect (typeId));
        ASSERT_NE (effect, nullptr);
        visit (*effect);
    }
}
} // namespace tamberlo::test
