#pragma once

/** Registers the sample player's pages ("Transport", "Cues") with the editor registry. */
void registerSamplerPanels();
