"""scripts/demo.sh, the README's main-job command, runs to its end from a clean clone."""
import os
import subprocess
import unittest

import cli_support as cli


@unittest.skipUnless(cli.have("git") and os.path.isdir(os.path.join(cli.SOURCE_DIR, ".git")),
                     "the sources are not a git checkout")
class DemoScriptTest(cli.TempDirTest):
    def test_demo_packs_lists_tests_and_unpacks_the_example(self):
        clone = os.path.join(self.tmp, "clone")
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", cli.SOURCE_DIR, clone], check=True)
        env = {key: value for key, value in os.environ.items() if key not in ("QUILLON", "SOURCE_DATE_EPOCH")}
        result = subprocess.run(["bash", "scripts/demo.sh"], cwd=clone, env=env, capture_output=True, text=True,
                                timeout=1500)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:] + result.stderr[-4000:])
        for step in ("1. Install", "2. Build", "3. Pack", "4. List", "5. Test", "6. Unpack", "Done"):
            self.assertIn(step, result.stdout)
        self.assertIn("site/project.json", result.stdout)
        self.assertIn("top-level name (printed by unpack): site", result.stdout)
        self.assertIn("identical to examples/site", result.stdout)


if __name__ == "__main__":
    cli.main()
