# The applet's peer: a TCP server on a port the system picks (written to peer-port), which serves two
# connections and then connects back to the applet's own server twice.
import os
import socket

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
with open("peer-port.tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename("peer-port.tmp", "peer-port")

# First connection: 100 bytes, then close.
c, _ = server.accept()
c.sendall(bytes(ord("a") + i % 26 for i in range(100)))
c.close()

# Second connection: a line, more bytes, then the port of the applet's server.
c, _ = server.accept()
c.sendall(b"abc\r\nrest")
port = int(c.makefile().readline())
a = socket.create_connection(("127.0.0.1", port))
b = socket.create_connection(("127.0.0.1", port))
assert c.makefile().readline() == "go\n"
a.sendall(b"hi")
assert a.recv(16) == b"bye"
a.close()
# A datagram to the applet's UDP object, whose port comes last.
udpport = int(c.makefile().readline())
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(("127.0.0.1", 0))
u.sendto(b"datagram", ("127.0.0.1", udpport))
c.makefile().readline()
b.close()
c.close()
