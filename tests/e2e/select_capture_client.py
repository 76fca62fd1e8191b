# A capture client that waits with select on a non-blocking node, as older capture code does: prints
# what a DQBUF before STREAMON answers, then how many of three frames came whole.
import fcntl, os, select, struct

def iowr(number, size, direction=3):
    return (direction << 30) | (size << 16) | (ord("V") << 8) | number

S_FMT, REQBUFS, QBUF, DQBUF, STREAMON = iowr(5, 208), iowr(8, 20), iowr(15, 88), iowr(17, 88), iowr(18, 4, 1)
CAPTURE, MMAP = 1, 1
fd = os.open("/dev/video0", os.O_RDWR | os.O_NONBLOCK)
fmt = bytearray(208)
struct.pack_into("=I", fmt, 0, CAPTURE)
struct.pack_into("=III", fmt, 8, 640, 480, int.from_bytes(b"YUYV", "little"))
fcntl.ioctl(fd, S_FMT, fmt)
fcntl.ioctl(fd, REQBUFS, bytearray(struct.pack("=IIII4x", 2, CAPTURE, MMAP, 0)))
def buffer(index):
    b = bytearray(88)
    struct.pack_into("=II", b, 0, index, CAPTURE)
    struct.pack_into("=I", b, 60, MMAP)
    return b
for index in range(2):
    fcntl.ioctl(fd, QBUF, buffer(index))
try:
    fcntl.ioctl(fd, DQBUF, buffer(0))
    print("dequeued before streaming")
except OSError as error:
    print("before streaming:", os.strerror(error.errno))
fcntl.ioctl(fd, STREAMON, bytearray(struct.pack("=I", CAPTURE)))
frames = 0
for _ in range(3):
    ready, _, _ = select.select([fd], [], [], 5.0)
    if fd not in ready:
        print("select timed out"); break
    b = buffer(0)
    fcntl.ioctl(fd, DQBUF, b)
    frames += struct.unpack_from("=I", b, 8)[0] == 640 * 480 * 2
    fcntl.ioctl(fd, QBUF, b)
print("frames", frames)
os.close(fd)
