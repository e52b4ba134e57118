"""Helpers for the tests that build other projects against Quillon: running build steps,
building a consumer from a scratch folder, and running it on a fixture project."""
import os
import subprocess

import cli_support as cli

CONSUMERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumers")
BUILD_JOBS = "4"  # these builds run beside the other tests


def check(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, timeout=1200, **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result


def build_environment():
    return dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=BUILD_JOBS)


def cmake_build(source, build, *arguments):
    """Configures source into build (Ninja) with arguments, and builds it."""
    check(["cmake", "-S", source, "-B", build, "-G", "Ninja", *arguments], env=build_environment())
    check(["cmake", "--build", build], env=build_environment())


def needed_libraries(program):
    """The shared libraries an ELF program names (readelf -d)."""
    dynamic = check(["readelf", "-d", program]).stdout
    return {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}


class ConsumerTest(cli.TempDirTest):
    """A fixture project and a way to run a consumer program on it."""

    def setUp(self):
        super().setUp()
        self.project = cli.make_project(self.tmp)

    def run_consumer(self, program, env=None):
        """The consumers pack the project, unpack it and print the top-level name."""
        archive = os.path.join(self.tmp, os.path.basename(program) + ".zip")
        destination = os.path.join(self.tmp, os.path.basename(program) + "-out")
        result = check([program, self.project, archive, destination], env=env)
        self.assertEqual(result.stdout, "site\n")
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)
