#include "engine/engine.h"

namespace mirla {

// Until the transcription request is built, a recording handed on ends here and the engine is idle
// again. The transcription work replaces this file with the real body.
void Engine::_send(std::vector<std::int16_t>, std::string) { state = EngineState::idle; }

}  // namespace mirla
