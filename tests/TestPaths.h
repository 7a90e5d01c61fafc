#pragma once

// Files and programs the tests and benchmarks find by absolute path. Each program defines the names it
// uses in a source the build writes for it (qv_test_paths in cmake/QvProject.cmake); the paths stay out of
// every other source, so those compile alike in any checkout or build folder.

// The patch server's script (tests/patch_server/patch_server.py).
extern const char QV_PATCH_SERVER_SCRIPT[];
// The scripts of the harness's own tests.
extern const char QV_HARNESS_SCRIPTS_DIR[];

// The game's executable.
extern const char QV_CLIENT_EXECUTABLE[];
// The game's executable with the boxes a person answers written to its standard error and answered.
extern const char QV_RECORDED_BOXES_CLIENT[];
// The scripts of the application shell's tests.
extern const char QV_CLIENT_TEST_SCRIPTS[];
// The pack writer tool.
extern const char QV_PACKWRITER[];
// The sample installation built in the build folder.
extern const char QV_SAMPLE_INSTALLATION[];
// The sample game server's executable.
extern const char QV_SAMPLE_SERVER[];
// The folder of the sample server's sources and login script.
extern const char QV_SAMPLE_SERVER_DIR[];
// The folder of the sample login script driven against the sample server.
extern const char QV_SAMPLE_LOGIN_DIR[];
// The key typer that types into a window through the display.
extern const char QV_TYPEKEYS[];

// The launcher's stand-in for the game, which it hands over to.
extern const char QV_FAKE_GAME[];
// The folder the launcher's tests write their pictures to.
extern const char QV_LAUNCHER_PICTURES[];
// The scripts of the network module's tests.
extern const char QV_NET_TEST_SCRIPTS[];

// The scripts of the sound module's tests.
extern const char QV_SOUND_TEST_SCRIPTS[];
// The stored pictures of the scene's tests.
extern const char QV_SCENE_TEST_DATA[];
// The scripts of the background module's tests.
extern const char QV_BACKGROUND_TEST_SCRIPTS[];
// The scripts of the effect module's tests.
extern const char QV_EFFECT_TEST_SCRIPTS[];
// The scripts of the game features' tests.
extern const char QV_FEATURES_TEST_SCRIPTS[];
// The scripts of the player modules' tests.
extern const char QV_PLAYER_TEST_SCRIPTS[];
// The scripts of the character module's tests.
extern const char QV_CHARACTER_TEST_SCRIPTS[];

// The sample installation's race folder, as it stands in the repository.
extern const char QV_SAMPLE_RACE_DIR[];
// The sample installation's locale folder, as it stands in the repository.
extern const char QV_SAMPLE_LOCALE_DIR[];
// The sample installation's insult list, as it stands in the repository.
extern const char QV_SAMPLE_INSULT_LIST[];

// The script that makes the sample installation.
extern const char QV_SAMPLE_TOOL[];
// The script the game benchmark runs each frame.
extern const char QV_FRAME_SCRIPT[];
// The content tools' options for the sample installation's script, each with its program's path.
extern const char QV_TOOLS[];
// The bare SDL and OpenGL program the start-up benchmark sets the executable against.
extern const char QV_BARE_TRIANGLE[];

// The checkout's root folder, whose sources a test reads.
extern const char QV_SOURCE_DIR[];
