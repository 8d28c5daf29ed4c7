"""A threading HTTP server for tests and benchmarks that says nothing when a client goes away
while it is answered: the tests and benchmarks end launchers on purpose, downloads and all. Any
other failure of a handler is still printed with its traceback."""
import sys
from http.server import ThreadingHTTPServer


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)
