"""A project that takes Quillon in with FetchContent (or add_subdirectory) links the ALIAS
targets Quillon::quillon and Quillon::quillon_c, built from source in its own build folder."""
import os
import unittest

import cli_support as cli
from consumer_support import CONSUMERS, ConsumerTest, cmake_build


class SubprojectTest(ConsumerTest):
    def test_fetch_content_consumers_build_and_run(self):
        build = os.path.join(self.tmp, "build")
        cmake_build(os.path.join(CONSUMERS, "fetch_content"), build, "-DCMAKE_BUILD_TYPE=Release",
                    f"-DFETCHCONTENT_SOURCE_DIR_QUILLON={os.path.abspath(cli.SOURCE_DIR)}")
        for program in ("cpp_consumer", "c_consumer"):
            with self.subTest(program=program):
                self.run_consumer(os.path.join(build, program))
        # The subproject's own tests stay out of the consumer's build.
        self.assertFalse(os.path.exists(os.path.join(build, "bin", "zipformat_test")))


if __name__ == "__main__":
    cli.main()
