#pragma once

/** Registers the decks' pages ("Deck Control" ... "Slicer") and the sample player's deck and
    mixing pages ("Mixing", "Tempo & Key", "Loop Roll", "Turntable", "Effects Rack") with the
    editor registry. */
void registerTurntablePanels();
