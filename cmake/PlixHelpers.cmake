# Build helpers shared by every module. A module's CMakeLists.txt is typically:
#   plix_module(plix_engine DEPS plix_shared Threads::Threads)
#   plix_module_tests(plix_engine)
# Sources are found by glob, so adding a file needs no edit here.

find_program(PLIX_CCACHE ccache)
if(PLIX_CCACHE)
  # The base directory makes the cached objects reusable from a fresh clone in another folder.
  set(PLIX_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${PLIX_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${PLIX_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${PLIX_LAUNCHER})
endif()

find_program(PLIX_MOLD mold)
if(PLIX_MOLD AND NOT PLIX_BUILD_FUZZ)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra)

if(PLIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PLIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(Threads REQUIRED)

if(PLIX_SHARED_LIBS)
  set(PLIX_LIBRARY_KIND SHARED)
else()
  set(PLIX_LIBRARY_KIND STATIC)
endif()

# An archive only names its objects instead of holding a second copy of them: the objects stay in
# the build folder anyway, and the linker reads them from there.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# plix_module(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# One library from every .cpp under src/, with src/ as its public include root: static, or shared
# where PLIX_SHARED_LIBS is on.
function(plix_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  list(FILTER sources EXCLUDE REGEX "/src/main\\.cpp$")
  # The Windows layer builds only with the mingw-w64 toolchain (engine/platform_win).
  list(FILTER sources EXCLUDE REGEX "/src/platform_win/")
  if(NOT sources)
    # A module whose first code has not arrived yet: keep its targets linkable.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} ${PLIX_LIBRARY_KIND} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(PLIX_SHARED_LIBS)
    # A static library hands its private packages on to the programs that link it, and tests call
    # some of them themselves (FFTW to measure a spectrum): a shared one hands them on the same way.
    foreach(dep ${ARG_PRIVATE_DEPS})
      target_link_libraries(${name} INTERFACE $<LINK_ONLY:${dep}>)
    endforeach()
  endif()
endfunction()

# plix_module_tests(<library> [DEPS <targets...>])
# One test program per folder under tests/ (tests/json/*.cpp -> <library>_json_tests), plus one for
# files directly in tests/. A folder's test program also gets that folder as an include path for
# its fixtures and doubles.
function(plix_module_tests lib)
  if(NOT PLIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(NOT EXISTS ${root})
    return()
  endif()
  file(GLOB top CONFIGURE_DEPENDS ${root}/*.cpp)
  if(top)
    plix_test_program(${lib}_tests "${top}" ${root} ${lib} ${ARG_DEPS})
  endif()
  file(GLOB children LIST_DIRECTORIES true ${root}/*)
  foreach(child ${children})
    get_filename_component(area ${child} NAME)
    # tests/support holds the doubles and back ends that tests share: a library, not a program.
    # tests/platform_win holds Windows programs, built and run by the mingw-w64 build under Wine.
    if(IS_DIRECTORY ${child} AND NOT area STREQUAL "support" AND NOT area STREQUAL "platform_win")
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${child}/*.cpp)
      if(files)
        plix_test_program(${lib}_${area}_tests "${files}" ${child} ${lib} ${ARG_DEPS})
      endif()
    endif()
  endforeach()
endfunction()

# Every test outside the flows that starts a JACK server or takes one of the machine's JACK test
# slots. One left out still takes a slot itself, only with its wait counted in its own time limit.
set(PLIX_JACK_TESTS
  BackendChoice.PipeWireWithoutAServerFallsBackAfterOneWarning
  BackendChoice.JackIgnoresTheRequestedRateAndBuffer
  AudioEngine.WithoutASoundCardStartFailsWithTheSpecifiedError
  AudioEngine.RunsAsAJackClientWithMidiInput
  DeviceListing.RatesAndBufferRangesFromTheConfigurationRanges
  DeviceListing.UnreadableHostLogsAndListsNoDevices
  DeviceListing.JackAppearsOnlyWhileAServerRuns
  JackOpen.AServerErrorIsTriedAgainAndAMissingServerOrAFullTryIsNot
  JackBackend.OpenFailsWithoutAServerAndOnlyTheProbeKeepsQuietAboutIt
  JackBackend.RegistersPortsAutoConnectsAndRunsTheCallback
  JackBackend.BufferSizeChangeRequestsARebuildOnce
  JackBackend.MidiFromASequencerArrivesPacked
  JackBackend.AllNotesOffMarkerReachesAMidiMonitor
  JackBackend.TransportFollowsTheEnginePlayState
  JackBackend.ServerShutdownLogsAndRequestsARebuild
  JackBackend.TheServersPortTableStaysOutOfTheClientsMemoryWhilePortsCarrySound
  JackTestServers.OneStartsBesideARunningServerAfterTheRestWereKilledWithoutUnregistering
  ArrangementDrop.A44kFileBecomesAClipCountedInEngineFrames
  ArrangementDrop.ALoopDroppedAtBeatEightIsHeardFromBeatEightAndSurvivesSaveAndOpen
  ArrangementScreenshot.ThePlayheadMovesRightWhileTheTransportPlaysOnJack
  PreviewPlayer.PlaysOnTheDefaultOutputStopsAndSaysWhyAFileCannotPlay
  PreviewPlayer.EndsWhenTheSoundServerChangedOrWentAwayUnderIt
  PreviewPlayer.FollowsTheSoundServerThroughANewPeriodOrARestartAndLeavesWithItsPorts
  BrowserPanel.APreviewThatCannotPlayShowsTheDecodersError
  BrowserPanel.APreviewIsDecodedOffTheWindowThreadWhileTheBarShowsItLoading
  BrowserPanel.APreviewStartedWhileAnotherLoadsReplacesIt
  SoundHistoryTab.PreviewPlaysTheEntrysFileAndDeletingItStopsThePreviewFirst
  JackMidiInput.NotesFromTheGraphPlayTheSelectedTrack
  EngineRestartOnJack.OnlyTheHostInTheSettingsStartsTheEngineOnJackAndItComesBackWithTheServer
  EngineRestartOnJack.APlayingWindowWithNoInputPlaysOnAtTheNewPeriodOnceTheServerIsBack
  ProgramRun.StartsItsEngineOnJack
  ProgressionOnJack.AGeneratedProgressionSoundsInAPlayingClipAndOneUndoSilencesIt
  LiveBounceOnJack.AnArrangementClipBecomesAFileAndATrackThatPlaysIt
  FreezeOnJack.AFrozenSynthSoundsLikeItsLiveCaptureAndUnfrozenPlaysLive
)
set(PLIX_JACK_TESTS_SCRIPT "${CMAKE_BINARY_DIR}/plix_jack_tests.cmake")
list(JOIN PLIX_JACK_TESTS ";" _plix_jack_tests)
file(WRITE "${PLIX_JACK_TESTS_SCRIPT}" "set(plix_jack_tests \"${_plix_jack_tests}\")\n")

function(plix_test_program name files incdir)
  add_executable(${name} ${files})
  target_include_directories(${name} PRIVATE ${incdir})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PLIX_TEST_DATA_DIR="${incdir}")
  # Every test carries its program's name as a label, so that one program's tests run alone:
  # ctest -L '^plix_engine_rt_tests$' (tools/tsan.sh picks its suites so).
  if(name MATCHES "_flows_tests$")
    # Whole-program flows each play on a JACK server of their own for a minute or two, on a virtual
    # display of their own: CTest runs as many side by side as there are JACK test slots (the "jack"
    # resource), so that a flow never waits for one inside its own time limit. A flow mostly waits
    # for the window and the sound (a quarter of a processor), so it counts as one of CTest's jobs;
    # its high cost starts the flows first, beside the short tests, instead of leaving them to the end.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 RESOURCE_GROUPS jack:1 COST 1000 LABELS ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name} TEST_LIST ${name}_TESTS)
    # The tests that start a JACK server take a JACK test slot from CTest as the flows do, instead
    # of waiting for one of the machine's slots inside their own time limit (a flow holds one for
    # minutes). The list is known only once the program has listed its tests, so a script run after
    # the discovery sets it.
    set(lock_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_jack_lock.cmake")
    file(WRITE "${lock_script}"
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  list(FIND plix_jack_tests \"\${test}\" at)\n"
      "  if(NOT at EQUAL -1)\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_GROUPS jack:1)\n"
      "  endif()\n"
      "endforeach()\n")
    # The list itself is read once per folder, before the first program's script needs it.
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(NOT "${PLIX_JACK_TESTS_SCRIPT}" IN_LIST includes)
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${PLIX_JACK_TESTS_SCRIPT}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${lock_script}")
  endif()
endfunction()

if(PLIX_BUILD_FUZZ)
  # Coverage instrumentation for the libraries too, not only for the fuzz entry points.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
