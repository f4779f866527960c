#pragma once

#include <array>
#include <vector>

/** Minimum-phase step residuals that smooth the jumps of the LFO's tear mode.

    Each table falls from 1 to about 0: added to a signal right after a jump, scaled by the
    jump's height, it turns the jump into a band-limited step. Entry k belongs to the cut-off
    ratio x(k) (0.9 halving down to 0.000875) and stretches one master residual of 161 points
    over int(161 / (2 x(k))) entries. Built once on first use (thread-safe static
    initialisation), never changed afterwards, so any thread may read them.
*/
class StepCorrectionTables
{
public:
    static constexpr int numTables = 11;
    static constexpr int masterLength = 161;

    struct Table
    {
        std::vector<float> stepTable;
        int length = 0;
    };

    static const StepCorrectionTables& getInstance();

    const Table& operator[] (int index) const noexcept { return tables[(size_t) index]; }

    /** The master residual: 161 points from 1 down to its first summed value. */
    static std::vector<double> makeMasterResidual();

private:
    StepCorrectionTables();

    std::array<Table, numTables> tables;
};
