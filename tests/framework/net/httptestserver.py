"""Loopback HTTP(S) and WebSocket server for the Http client tests.

usage: httptestserver.py http|ws [certfile keyfile]
Prints the port it listens on (127.0.0.1), then serves until killed.
"""
import asyncio
import http.server
import os
import socketserver
import ssl
import sys
import tempfile
import time


def tls_context(argv):
    if len(argv) < 4:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(argv[2], argv[3])
    return context


def pattern(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def origin(self):
        host = self.headers.get("Host", "127.0.0.1").split(":")[0]
        return "%s://%s:%d" % (self.server.scheme, host, self.server.server_address[1])

    def reply(self, status, body=b"", headers=(), length=True):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_slowly(self, body, pieces, pause):
        step = max(1, len(body) // pieces)
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            self.wfile.flush()
            time.sleep(pause)

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        try:
            self.route()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def route(self):
        parts = self.path.strip("/").split("/")
        name, args = parts[0], parts[1:]
        body = b""
        if self.command == "POST":
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if name == "hello":
            self.reply(200, b"hello world")
        elif name == "echo":
            text = "\n".join([self.command, self.headers.get("User-Agent", "-"),
                              self.headers.get("Content-Type", "-"), body.decode()])
            self.reply(200, text.encode())
        elif name == "empty":
            self.reply(200)
        elif name == "bytes":
            data = pattern(int(args[0]))
            self.reply(200, headers=[("Content-Length", str(len(data)))], length=False)
            self.send_slowly(data, 20, 0.01)
            if len(args) > 1:
                # The client closes once it has handled the whole answer: then
                # the file named by args[1] appears in the temporary folder.
                self.rfile.read()
                open(os.path.join(tempfile.gettempdir(), args[1]), "w").close()
        elif name == "zeros":
            data = bytes(int(args[0]))
            self.reply(200, headers=[("Content-Length", str(len(data)))], length=False)
            self.send_slowly(data, 50, 0.002)
        elif name == "nolength":
            data = pattern(int(args[0]))
            self.reply(200, length=False)
            self.send_slowly(data, 20, 0.01)
        elif name == "trickle":
            # args: size, milliseconds between bytes
            data = pattern(int(args[0]))
            self.reply(200, headers=[("Content-Length", str(len(data)))], length=False)
            self.send_slowly(data, len(data), int(args[1]) / 1000.0)
        elif name == "stall":
            self.reply(200, headers=[("Content-Length", "100")], length=False)
            self.wfile.write(pattern(10))
            self.wfile.flush()
            time.sleep(5)
        elif name == "redirect":
            left = int(args[0])
            if left > 0:
                self.reply(302, headers=[("Location", "%s/redirect/%d" % (self.origin(), left - 1))])
            else:
                self.reply(200, b"landed")
        elif name == "toecho":
            self.reply(307, headers=[("Location", self.origin() + "/echo")])
        elif name == "okwithlocation":
            self.reply(200, b"ignored", headers=[("Location", self.origin() + "/hello")])
        elif name == "relative":
            self.reply(302, headers=[("Location", "/hello")])
        elif name == "status":
            self.reply(int(args[0]), b"status body")
        else:
            self.reply(404, b"no such route")


class HttpServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_http(context):
    server = HttpServer(("127.0.0.1", 0), Handler)
    server.scheme = "http"
    if context:
        server.scheme = "https"
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


async def ws_handler(websocket, path):
    import websockets
    try:
        if path == "/close":
            await websocket.close()
        elif path == "/binary":
            await websocket.send(bytes([0, 1, 2, 200]))
            await websocket.send(b"x" * (16 * 1024 * 1024 + 1))
            await asyncio.sleep(5)
        elif path == "/silent":
            async for _ in websocket:
                pass
        else:
            if path == "/greet":
                await websocket.send("hello")
            async for message in websocket:
                await websocket.send(message)
    except websockets.ConnectionClosed:
        pass


async def reject_some(path, headers):
    if path == "/reject":
        return 403, [], b"forbidden\n"
    return None


async def serve_ws(context):
    import websockets
    async with websockets.serve(ws_handler, "127.0.0.1", 0, ssl=context, process_request=reject_some) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    if sys.argv[1] == "ws":
        asyncio.run(serve_ws(tls_context(sys.argv)))
    else:
        serve_http(tls_context(sys.argv))
