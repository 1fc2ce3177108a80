#pragma once

// tarvex-cli transcode: one engine task driven by the engine's own option lines.
// args are the words after "transcode". Returns the exit status.
int RunTranscodeCommand(int argc, char** argv);
