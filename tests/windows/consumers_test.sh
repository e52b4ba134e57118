#!/bin/sh
# Windows projects that use Quillon, built with the project's toolchain file and run under Wine
# on examples/site: find_package(Quillon) through CMAKE_PREFIX_PATH and pkg-config against the
# installed Windows tree (cmake --install of this build), and FetchContent building Quillon as
# a subproject; and the static libraries (BUILD_SHARED_LIBS=OFF) installed and found the same
# way, whose programs import system DLLs only.
#   consumers_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER OBJDUMP
set -u
build_dir=$1
source_dir=$2
cc=$3
cxx=$4
objdump=$5
toolchain="$source_dir/cmake/i686-w64-mingw32.cmake"
consumers="$source_dir/tests/cli/consumers"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }
export CMAKE_BUILD_PARALLEL_LEVEL=4  # beside the other tests

# run_consumer NAME PROGRAM: the program packs examples/site, unpacks it and prints "site".
run_consumer() {
  output=$(wine "$2" "Z:$source_dir/examples/site" "Z:$work/$1.zip" "Z:$work/$1-out" 2>/dev/null | tr -d '\r')
  [ "$output" = site ] || fail "$1 printed: $output"
  diff -r "$source_dir/examples/site" "$work/$1-out/site" >/dev/null || fail "$1 unpacked another tree"
}

# cmake_consumer NAME SOURCE ARGS...: configures and builds a consumer with the toolchain file,
# statically linked to the MinGW runtime as the project's own programs are.
cmake_consumer() {
  name=$1
  source=$2
  shift 2
  cmake -S "$source" -B "$work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; fail "the $name consumer does not build"; return 1; }
}

cmake --install "$build_dir" --prefix "$work/win" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }

# The installed package, found through CMAKE_PREFIX_PATH (not Quillon_DIR).
if cmake_consumer find_package "$consumers/find_package" -DCMAKE_PREFIX_PATH="$work/win"; then
  cp "$work/win/bin/Quillon.dll" "$work/win/bin/quillon_c.dll" "$work/find_package/"
  run_consumer find_package_cpp "$work/find_package/cpp_consumer.exe"
  run_consumer find_package_c "$work/find_package/c_consumer.exe"
fi

# pkg-config with the MinGW compilers: the .pc files of the installed tree, whose -l names find
# the import libraries. The MinGW runtime is linked in (-static) as for the project's own
# programs; -Bdynamic lets the linker take the import libraries that pkg-config names.
mkdir "$work/pkg_config"
cp "$work/win/bin/Quillon.dll" "$work/win/bin/quillon_c.dll" "$work/pkg_config/"
for package in quillon_c quillon; do
  if [ "$package" = quillon_c ]; then
    compile="$cc -std=c99 $consumers/find_package/c_consumer.c"
  else
    compile="$cxx -std=c++20 $consumers/pkg_config/consumer.cpp"
  fi
  if flags=$(PKG_CONFIG_PATH="$work/win/lib/pkgconfig" pkg-config --cflags --libs $package) &&
     $compile -static -Wl,-Bdynamic $flags -Wl,-Bstatic -o "$work/pkg_config/$package.exe"; then
    run_consumer "pkg_config_$package" "$work/pkg_config/$package.exe"
  else
    fail "the pkg-config consumer of $package does not build"
  fi
done

# A subproject: FetchContent builds Quillon from this checkout beside the consumer.
if cmake_consumer fetch_content "$consumers/fetch_content" -DFETCHCONTENT_SOURCE_DIR_QUILLON="$source_dir"; then
  cp "$work/fetch_content/bin/Quillon.dll" "$work/fetch_content/bin/quillon_c.dll" "$work/fetch_content/"
  run_consumer fetch_content_cpp "$work/fetch_content/cpp_consumer.exe"
  run_consumer fetch_content_c "$work/fetch_content/c_consumer.exe"
fi
# The static libraries, built from this checkout and installed: the programs need no Quillon DLL
# and no zlib1.dll.
if cmake_consumer static_build "$source_dir" -DBUILD_SHARED_LIBS=OFF -DQUILLON_BUILD_TESTS=OFF &&
   cmake --install "$work/static_build" --prefix "$work/static" >/dev/null &&
   cmake_consumer static_find_package "$consumers/find_package" -DCMAKE_PREFIX_PATH="$work/static"; then
  for program in cpp_consumer c_consumer; do
    sh "$source_dir/tests/windows/check-imports.sh" "$objdump" "$work/static_find_package/$program.exe" \
      KERNEL32.dll msvcrt.dll bcrypt.dll >/dev/null || fail "the static $program imports more than system DLLs"
    run_consumer "static_$program" "$work/static_find_package/$program.exe"
  done
fi
exit $status
