#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

/** The web client, as a stand-in until subsystem 12's own work.

    Constructible without arguments; it owns a worker thread named "API connection" that
    is not started and sends no request: nothing here touches the network.
*/
class API_Adaptor : public juce::ChangeBroadcaster
{
public:
    /** One stored answer. */
    struct Response
    {
        juce::String address;
        juce::String text;
        juce::ValueTree response;
        int status = 0;
        juce::int64 timeMs = 0;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    /** Called on the thread that stored an answer. */
    std::function<void()> onAnswer;

    /** Asks the worker to exit and waits until it has. */
    void stopWorker();
    juce::Thread& getWorker() noexcept { return worker; }

    /** The process-wide user tree that requests read the signed-in user from. */
    static void setUserTree (const juce::ValueTree& userTree);
    static juce::ValueTree getUserTree();

private:
    class Worker : public juce::Thread
    {
    public:
        Worker()
            : juce::Thread ("API connection")
        {
        }
        void run() override { }
    };

    Worker worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
