# The applet's peer: an HTTP server on a port the system picks (written to peer-port) that answers every
# GET with 64 KiB, so that the download's progress callback runs.
import http.server
import os


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"x" * 65536
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open("peer-port.tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename("peer-port.tmp", "peer-port")
server.serve_forever()
