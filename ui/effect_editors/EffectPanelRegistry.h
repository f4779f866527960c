#pragma once

/** Registers every processor type's panel, and the generic panel for the types without one. */
void registerEffectPanels();
