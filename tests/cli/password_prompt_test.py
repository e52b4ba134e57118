"""Without --password-stdin, on a terminal, unpack, test and cat ask for the password of an
encrypted archive and read it without echo; the terminal's echo is back afterwards, also when
a signal ends the process at the question. Elsewhere nothing is asked."""
import os
import pty
import select
import signal
import subprocess
import termios
import time

import cli_support as cli

PROMPT_END = b": "
CONTENT = b"the secret text\n" * 20


class PasswordPromptTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        folder = os.path.join(self.tmp, "secret")
        os.makedirs(folder)
        with open(os.path.join(folder, "data.txt"), "wb") as out:
            out.write(CONTENT)
        self.archive = os.path.join(self.tmp, "secret.zip")
        subprocess.run(["zip", "-qr", "-P", "harbour", self.archive, "secret"], cwd=self.tmp, check=True)

    def on_terminal(self, arguments, answer, interrupt=False):
        """Runs quillon with a terminal as stdin and stderr; answers the password question with
        answer (or interrupts it). Returns (exit code, stdout bytes, what the terminal showed,
        whether the terminal echoes once the process is gone)."""
        controller, terminal = pty.openpty()
        process = subprocess.Popen([cli.QUILLON, *arguments], stdin=terminal, stdout=subprocess.PIPE,
                                   stderr=terminal)
        shown, answered = b"", False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not answered:
            ready, _, _ = select.select([controller], [], [], 1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            shown += os.read(controller, 4096)
            if b"password for " in shown and shown.endswith(PROMPT_END):
                # The question is asked before echo goes off: wait until it is off.
                while termios.tcgetattr(terminal)[3] & termios.ECHO and time.monotonic() < deadline:
                    time.sleep(0.01)
                if interrupt:
                    process.send_signal(signal.SIGINT)
                else:
                    os.write(controller, answer.encode() + b"\n")
                answered = True
        out = process.stdout.read()
        process.stdout.close()
        code = process.wait(timeout=60)
        while select.select([controller], [], [], 0.2)[0]:
            try:
                chunk = os.read(controller, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        echo = bool(termios.tcgetattr(terminal)[3] & termios.ECHO)
        os.close(terminal)
        os.close(controller)
        self.assertTrue(answered, shown)
        return code, out, shown.decode(errors="replace"), echo

    def test_the_password_is_asked_for_without_echo(self):
        destination = os.path.join(self.tmp, "out")
        cases = [  # (arguments, exit code)
            (["unpack", self.archive, "-d", destination], cli.EXIT_OK),
            (["test", self.archive], cli.EXIT_OK),
            (["cat", self.archive, "secret/data.txt"], cli.EXIT_OK),
        ]
        for arguments, code in cases:
            with self.subTest(command=arguments[0]):
                exit_code, out, shown, echo = self.on_terminal(arguments, "harbour")
                self.assertEqual(exit_code, code, shown)
                self.assertIn("quillon: password for " + self.archive + ": ", shown)
                self.assertNotIn("harbour", shown)
                self.assertTrue(echo, "the terminal's echo stayed off")
                if arguments[0] == "cat":
                    self.assertEqual(out, CONTENT)
        self.assertEqual(cli.tree_of(destination), {"secret/data.txt": CONTENT})

    def test_a_wrong_answer_fails_as_a_wrong_password(self):
        code, _, shown, _ = self.on_terminal(["test", self.archive], "wrong")
        self.assertEqual(code, cli.EXIT_BAD_PASSWORD, shown)
        self.assertIn("secret/data.txt: encrypted: the password is wrong or missing", shown)

    def test_an_interrupt_at_the_question_puts_the_echo_back(self):
        code, _, shown, echo = self.on_terminal(["test", self.archive], "", interrupt=True)
        self.assertEqual(code, -signal.SIGINT, shown)
        self.assertTrue(echo, "the terminal's echo stayed off after the interrupt")

    def test_nothing_is_asked_when_no_selected_entry_is_encrypted(self):
        with open(os.path.join(self.tmp, "secret", "plain.txt"), "wb") as out:
            out.write(b"not secret\n")
        subprocess.run(["zip", "-q", self.archive, "secret/plain.txt"], cwd=self.tmp, check=True)
        destination = os.path.join(self.tmp, "out")
        controller, terminal = pty.openpty()
        result = subprocess.run([cli.QUILLON, "unpack", self.archive, "secret/plain.txt", "-d", destination],
                                stdin=terminal, capture_output=True, timeout=60)
        os.close(terminal)
        os.close(controller)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertNotIn(b"password for", result.stderr)
        self.assertEqual(cli.tree_of(destination), {"secret/plain.txt": b"not secret\n"})

    def test_nothing_is_asked_without_a_terminal(self):
        result = cli.run("test", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_BAD_PASSWORD, result.stderr)
        self.assertNotIn("password for", result.stderr)


if __name__ == "__main__":
    cli.main()
