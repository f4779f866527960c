#include "parameters/ParameterWriteGate.h"

#include <thread>

std::atomic<int> ParameterWriteGate::loads { 0 };
std::atomic<int> ParameterWriteGate::writers { 0 };

ParameterWriteGate::Writer::Writer() noexcept
{
    writers.fetch_add (1);
    open = loads.load() == 0;
    if (! open)
        writers.fetch_sub (1);
}

ParameterWriteGate::Writer::~Writer()
{
    if (open)
        writers.fetch_sub (1);
}

ParameterWriteGate::Load::Load()
{
    loads.fetch_add (1);

    // Writers inside are in the middle of a block's writes; they leave within microseconds.
    while (writers.load() != 0)
        std::this_thread::yield();
}

ParameterWriteGate::Load::~Load()
{
    loads.fetch_sub (1);
}
