#pragma once

class InternalPlugin;

/** Touch recording: the step sequencer bound to the touched parameter (found or made) takes
    the processor's touch-record rate and sync option, arms recording of the parameter and
    links to it at depth 1. Runs on the message thread; from any other thread it is posted
    there, and does nothing when the processor has gone by then. */
void armTouchRecording (InternalPlugin& processor, int parameterIndex);
