#pragma once
// The engine's start-up and shutdown sequences and the system report.

namespace quelt {

// 0 on success (also when already initialised or starting), -1 on failure after shutting
// down what had started.
int RunStartUpSequence();
// 0. Does nothing while the engine is not initialised.
int RunShutdownSequence();
// The fatal exit's shutdown: the shutdown sequence, or during a start on this thread that
// start's failure road.
void RunFatalExitShutdown();
void ReportSystem();
void DestroyEngineWindow();

// Engine version text of the system report.
inline constexpr const char* EngineVersionText = "3.00c";

}  // namespace quelt
