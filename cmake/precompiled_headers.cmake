# Precompiled headers for a build without a compiler cache (CI on a fresh machine):
# most of each object's compile time is spent parsing the same standard, Qt and
# GoogleTest headers again. Each library and test program of several sources gets the
# system headers its sources include most; project headers stay out, so a change to
# one never rebuilds everything. With a compiler cache the option stays off: the cache
# serves repeated builds better, and a build without the headers precompiled still
# shows a source that forgets an include.

set(VRK_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <vector>)
set(VRK_PCH_GUI <QColor> <QImage> <QPainter> <QString>)
set(VRK_PCH_WIDGETS ${VRK_PCH_GUI}
  <QApplication> <QComboBox> <QDialog> <QGridLayout> <QHBoxLayout> <QLabel>
  <QMouseEvent> <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)
set(VRK_PCH_TESTS <gtest/gtest.h> <filesystem> <fstream>)

# vrk_precompile(<headers> TARGETS <target>...): targets that do not exist in this
# configuration (window tests, benchmarks) are passed over.
function(vrk_precompile)
  cmake_parse_arguments(PCH "" "" "HEADERS;TARGETS" ${ARGN})
  foreach(target ${PCH_TARGETS})
    if(TARGET ${target})
      target_precompile_headers(${target} PRIVATE ${PCH_HEADERS})
      # GCC 12 forgets that the headers it reads back from a precompiled header are
      # system headers, and then reports std::string's own inlined copies as reading or
      # writing out of bounds (false reports, absent when the same headers are parsed).
      # Builds without precompiled headers keep these warnings, and the sanitizer build
      # checks every access as it runs.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
      endif()
    endif()
  endforeach()
endfunction()

# Measured target by target: a precompiled header pays where a target has many sources
# that include what it holds; on a few sources, or on sources that include little of
# it, loading it costs more than it saves. Qt's headers go only where most sources
# draw or show windows.
if(VRK_PCH)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD}
    TARGETS vrk_platform vrk_core vrk_studydb vrk_net vrk_reports vrk_media)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD} ${VRK_PCH_GUI}
    TARGETS vrk_display vrk_print)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD} ${VRK_PCH_WIDGETS}
    TARGETS vrk_viewer vrk_workstation)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD} ${VRK_PCH_TESTS}
    TARGETS vrk_platform_tests vrk_core_tests vrk_studydb_tests vrk_net_tests
            vrk_reports_tests vrk_viewer_tests vrk_workstation_tests)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD} ${VRK_PCH_TESTS} ${VRK_PCH_GUI}
    TARGETS vrk_display_tests)
  vrk_precompile(HEADERS ${VRK_PCH_STANDARD} ${VRK_PCH_TESTS} ${VRK_PCH_WIDGETS} <QTest>
    TARGETS vrk_workstation_window_tests)
endif()
