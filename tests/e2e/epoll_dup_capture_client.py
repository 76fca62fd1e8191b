# A capture client as GStreamer and browsers are: it works on dups of its node and waits with epoll.
# Prints what each step saw; with "other", only whether another program may set the camera's format.
import fcntl, os, select, struct, subprocess, sys

def iowr(number, size, direction=3):
    return (direction << 30) | (size << 16) | (ord("V") << 8) | number

S_FMT, REQBUFS, QBUF, DQBUF, STREAMON = iowr(5, 208), iowr(8, 20), iowr(15, 88), iowr(17, 88), iowr(18, 4, 1)
CAPTURE, MMAP = 1, 1

def set_format(fd):
    fmt = bytearray(208)
    struct.pack_into("=I", fmt, 0, CAPTURE)
    struct.pack_into("=III", fmt, 8, 640, 480, int.from_bytes(b"YUYV", "little"))
    fcntl.ioctl(fd, S_FMT, fmt)

def buffer(index):
    b = bytearray(88)
    struct.pack_into("=II", b, 0, index, CAPTURE)
    struct.pack_into("=I", b, 60, MMAP)
    return b

def names(events):
    flags = [name for name, bit in (("EPOLLIN", select.EPOLLIN), ("EPOLLERR", select.EPOLLERR),
                                    ("EPOLLHUP", select.EPOLLHUP)) if events & bit]
    return "|".join(flags) or "nothing"

def dequeue(fd, ep):
    if not ep.poll(5.0):
        print("epoll timed out"); sys.exit(1)
    b = buffer(0)
    fcntl.ioctl(fd, DQBUF, b)
    return b

if sys.argv[1:] == ["other"]:
    fd = os.open("/dev/video0", os.O_RDWR | os.O_NONBLOCK)
    try:
        set_format(fd)
        print("free")
    except OSError as error:
        print(os.strerror(error.errno))
    sys.exit(0)

def other_program():
    return subprocess.run([sys.executable, __file__, "other"], capture_output=True, text=True).stdout.strip()

original = os.open("/dev/video0", os.O_RDWR | os.O_NONBLOCK)
fd = os.dup(original)  # F_DUPFD_CLOEXEC
os.close(original)
set_format(fd)
fcntl.ioctl(fd, REQBUFS, bytearray(struct.pack("=IIII4x", 2, CAPTURE, MMAP, 0)))
for index in range(2):
    fcntl.ioctl(fd, QBUF, buffer(index))
ep = select.epoll()
ep.register(fd, select.EPOLLIN)
print("before streaming:", " ".join(names(events) for _, events in ep.poll(0.5)) or "nothing")

# Streamed from another dup, dequeued from the first: one open.
second = fcntl.fcntl(fd, fcntl.F_DUPFD, 0)
fcntl.ioctl(second, STREAMON, bytearray(struct.pack("=I", CAPTURE)))
frames = 0
for _ in range(3):
    got = ep.poll(5.0)
    if [events for _, events in got] != [select.EPOLLIN]:
        print("epoll said", got); break
    b = buffer(0)
    fcntl.ioctl(fd, DQBUF, b)
    frames += struct.unpack_from("=I", b, 8)[0] == 640 * 480 * 2
    fcntl.ioctl(fd, QBUF, b)
print("frames", frames)

# Edge-triggered with one buffer queued: one report for its frame, none while it waits to be taken.
held = [dequeue(fd, ep), dequeue(fd, ep)]
fcntl.ioctl(fd, QBUF, held[0])
edge = select.epoll()
edge.register(fd, select.EPOLLIN | select.EPOLLET)
first, again = len(edge.poll(5.0)), len(edge.poll(0.3))
fcntl.ioctl(fd, DQBUF, held[0])
fcntl.ioctl(fd, QBUF, held[0])
print("edge-triggered:", first, again, len(edge.poll(5.0)))

third = os.dup2(second, 50)
fourth = os.dup2(second, 51, inheritable=False)  # dup3
for each in (fd, second, third):
    os.close(each)
print("while a dup holds it:", other_program())
null = os.open("/dev/null", os.O_RDONLY)
os.dup2(null, fourth)  # the last one goes as dup2 closes it
print("after the last:", other_program())

# Opened by its name in an open /dev, as openat does, and named back through /proc/self/fd.
dev = os.open("/dev", os.O_RDONLY | os.O_DIRECTORY)
node = os.open("video0", os.O_RDWR | os.O_NONBLOCK, dir_fd=dev)
set_format(node)
print("opened in /dev:", os.readlink(f"/proc/self/fd/{node}"))
