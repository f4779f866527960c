#pragma once

/** Hands the engine what the UI makes: the look-and-feel, the processors' panels and editor
    frame, the editor windows, the modulators' editor and the notice windows.

    Call it once, on the message thread or before it runs, before the first processor is made
    (the plug-in's entry point does). Calling it again changes nothing. */
void registerUiFactories();
