// drenmot: the small player that runs beside tslom. It announces itself in
// the shared section of win.ini, listens on the socket of its window class
// and plays what it is sent: pictures at the file's rate, sound through SDL.
// Every message it acts on is one line on standard error.
#include <SDL.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/ErrMon.h"
#include "core/ui/ImgDraw.h"
#include "formats/ConFormUni.h"
#include "platform/ini/Ini.h"
#include "platform/player/PlayerLink.h"

namespace ts::drenmot {
namespace {

constexpr char kClass[] = "Drenmot";
constexpr char kVersion[] = "1.0";
constexpr double kDefaultRate = 25.0;
constexpr double kSoundAhead = 0.5;  // seconds queued in the device

// Carries a signal from OnSignal to the event loop. main makes the pipe before it installs the
// handlers, so the handler never sees -1.
int gSignalPipe[2] = {-1, -1};

// Qt calls are not allowed in a signal handler, so one byte is written and the loop does the
// quitting. The pipe is non-blocking: if it is full, the write fails at once and the waiting bytes
// wake the loop anyway.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void Log(const std::string& line) {
  std::fprintf(stderr, "drenmot: %s\n", line.c_str());
  std::fflush(stderr);
}

std::string OwnPath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

bool WriteKeys() {
  return platform::IniWriteBatch("win.ini", "quorvik",
                                 {{"Drenmot-Path", OwnPath()},
                                  {"Drenmot-Ver", kVersion},
                                  {"Drenmot-WndClass", kClass},
                                  {"Drenmot-CmdOpen", "--open %s"},
                                  {"Drenmot-CmdPlay", "--play %s"},
                                  {"Drenmot-CmdPlayClose", "--play-close %s"}});
}

// Holds at most one open file. frameTimer_ steps the pictures and soundTimer_ keeps the audio
// queue filled; the one that reaches its end calls Ended only if the other is idle.
class Player : public QWidget {
 public:
  Player() {
    setWindowTitle("Drenmot");
    auto* layout = new QVBoxLayout(this);
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setMinimumSize(160, 120);
    status_ = new QLabel("No file", this);
    layout->addWidget(picture_, 1);
    layout->addWidget(status_);
    QObject::connect(&frameTimer_, &QTimer::timeout, [this] { NextFrame(); });
    QObject::connect(&soundTimer_, &QTimer::timeout, [this] { FeedSound(); });
    resize(400, 320);
  }
  ~Player() override { CloseFile(false); }

  bool closeAtEnd = false;

  void Raise() {
    show();
    raise();
    activateWindow();
  }

  void OpenFile(const std::string& name, bool play) {
    CloseFile(false);
    Raise();
    bool ok = FrameCatch("drenmot.OpenFile", [&] {
      UniInfo(name, info_, 1, false, nullptr, 0);
      if (!info_.pic.usable && !info_.snd.usable) ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
      UniOpen(file_, info_);
      return true;
    });
    // open_ is still false here, so CloseFile would not touch a half-opened file_; it is closed by
    // hand and the window goes on without a file.
    if (!ok || !ErrNone()) {
      std::string text = ErrNone() ? "cannot open" : ErrGetText();
      ErrClear();
      UniClose(&file_);
      info_ = QUniInfo{};
      status_->setText(QString::fromStdString("Cannot open " + name));
      Log("cannot open " + name + ": " + text);
      return;
    }
    open_ = true;
    status_->setText(QString::fromStdString(name));
    Log(std::string(play ? "play " : "open ") + name);
    frame_ = 0;
    samplePos_ = 0;
    // Picture 1 is shown even for --open, where no timer starts.
    if (info_.pic.usable) NextFrame();
    if (play) Start();
  }

  // Can be called with nothing open. The timers stop first because their callbacks use the device
  // and the file. log is set for a release by message: only then are the labels reset and the line
  // printed.
  void CloseFile(bool log) {
    frameTimer_.stop();
    soundTimer_.stop();
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (open_) {
      UniClose(&file_);
      ErrClear();
    }
    open_ = false;
    info_ = QUniInfo{};
    ImgFree(img_);
    if (log) {
      picture_->clear();
      status_->setText("No file");
      Log("release");
    }
  }

 private:
  void Start() {
    // Without a positive rate 25 pictures a second are assumed, so the timer runs every int(1000 /
    // 25) = 40 ms. Rates above 1000 would truncate to 0, which max lifts to 1 ms.
    double rate = info_.pic.frameRate > 0 ? info_.pic.frameRate : kDefaultRate;
    if (info_.pic.usable && info_.pic.frames > 1) frameTimer_.start(std::max(1, int(1000.0 / rate)));
    if (info_.snd.usable && OpenDevice()) {
      // The device opens paused: the queue is filled first, then the sound starts, and the 50 ms
      // timer tops it up long before the half second runs out.
      FeedSound();
      SDL_PauseAudioDevice(device_, 0);
      soundTimer_.start(50);
    }
    // A single picture without sound starts neither timer, so its end is reported at once.
    if (!frameTimer_.isActive() && !soundTimer_.isActive()) Ended();
  }

  // 8- and 16-bit samples are queued as stored. For another depth, such as 24 bits, deviceFormat_
  // becomes 16-bit at the same rate and channel count, and FeedSound converts each piece to it.
  bool OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    const WAVEFORMATEX& pcm = info_.snd.pcmFormat;
    deviceFormat_ = pcm;
    if (pcm.wBitsPerSample != 8 && pcm.wBitsPerSample != 16)
      WaveFormatPCM(deviceFormat_, pcm.nSamplesPerSec, pcm.nChannels, 16);
    SDL_AudioSpec want{};
    want.freq = int(deviceFormat_.nSamplesPerSec);
    want.format = deviceFormat_.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(std::clamp<int>(deviceFormat_.nChannels, 1, 8));
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    return device_ != 0;
  }

  // frame_ counts from 1, 0 meaning nothing shown yet. With three pictures OpenFile shows 1, two
  // ticks show 2 and 3, and the third tick finds frame_ at 3 and stops, so the last picture keeps
  // its full interval.
  void NextFrame() {
    if (!open_) return;
    if (frame_ >= info_.pic.frames) {
      frameTimer_.stop();
      if (!soundTimer_.isActive()) Ended();
      return;
    }
    ++frame_;
    FrameCatch("drenmot.NextFrame", [&] { UniImgLoad(file_, img_, frame_, 2); });
    if (!ErrNone()) {
      Log("cannot read frame " + std::to_string(frame_) + ": " + ErrGetText());
      ErrClear();
      frameTimer_.stop();
      return;
    }
    picture_->setPixmap(QPixmap::fromImage(QimgToQImage(img_)));
  }

  // Tops the queue up to half a second in pieces of about a quarter. At 48000 Hz with 4-byte
  // blocks, ahead is 24000 * 4 = 96000 bytes and a piece is at most 12001 frames.
  void FeedSound() {
    if (!open_ || !device_) return;
    const uint32_t rate = deviceFormat_.nSamplesPerSec;
    const uint32_t ahead = uint32_t(kSoundAhead * rate) * deviceFormat_.nBlockAlign;
    while (samplePos_ < info_.snd.frames && SDL_GetQueuedAudioSize(device_) < ahead) {
      Qsnd sound;
      // The + 1 keeps count above zero at rates below 4, since a piece of 0 frames would be taken
      // as the end of the sound.
      int32_t count = std::min<int32_t>(info_.snd.frames - samplePos_, int32_t(rate / 4) + 1);
      FrameCatch("drenmot.FeedSound", [&] {
        ErrSetCleanup([&] { SndFree(sound); });
        UniSndLoad(file_, sound, samplePos_, samplePos_ > 0 ? 1 : 0, count);
        if (sound.frames > 0 && WaveFormatCompare(sound.format, deviceFormat_) != 0)
          SndConvert(sound, sound, deviceFormat_);
      });
      bool failed = !ErrNone();
      if (failed) {
        Log("cannot read sound: " + ErrGetText());
        ErrClear();
      }
      if (!failed && sound.frames > 0)
        SDL_QueueAudio(device_, sound.data, Uint32(sound.frames) * deviceFormat_.nBlockAlign);
      int32_t got = sound.frames;
      SndFree(sound);
      if (failed || got <= 0) {
        samplePos_ = info_.snd.frames;  // nothing more comes
        break;
      }
      samplePos_ += got;
    }
    // Reading the last sample is not yet the end: the queue must run empty too, or Ended would
    // come while sound is still waiting.
    if (samplePos_ >= info_.snd.frames && SDL_GetQueuedAudioSize(device_) == 0) {
      soundTimer_.stop();
      if (!frameTimer_.isActive()) Ended();
    }
  }

  void Ended() {
    Log("end");
    if (closeAtEnd) QCoreApplication::quit();
  }

  QLabel* picture_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer frameTimer_, soundTimer_;
  QUniInfo info_;
  QUniFile file_;
  Qimg img_;
  bool open_ = false;
  int32_t frame_ = 0, samplePos_ = 0;
  SDL_AudioDeviceID device_ = 0;
  WAVEFORMATEX deviceFormat_{};
};

// One sender's connection: its records are decoded as they come.
struct Connection {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
  platform::QIPCDecoder decoder;
  bool anyBytes = false;
};

// Owns the listening descriptor and the accepted ones. The player is only referenced and must
// outlive the server, so main declares it first.
class Server {
 public:
  Server(int listenFd, Player& player) : fd_(listenFd), player_(player) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Accept(); });
  }
  ~Server() {
    for (auto& c : connections_) ::close(c->fd);
    ::close(fd_);
  }

 private:
  void Accept() {
    for (;;) {
      // Non-blocking, so that Read can drain the socket without holding up the window.
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) return;
      auto conn = std::make_unique<Connection>();
      conn->fd = c;
      conn->notifier = std::make_unique<QSocketNotifier>(c, QSocketNotifier::Read);
      // raw stays valid when the vector grows, because the vector holds pointers and the
      // connection itself does not move.
      Connection* raw = conn.get();
      QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, [this, raw] { Read(raw); });
      connections_.push_back(std::move(conn));
    }
  }

  // Reads until the socket is empty, then acts on the records that are complete, even while the
  // sender stays connected. End of file or a hard error finishes the decoder and drops the
  // connection; one that never sent a byte only brings the window to the front.
  void Read(Connection* c) {
    uint8_t buf[4096];
    bool ended = false;
    for (;;) {
      ssize_t n = ::read(c->fd, buf, sizeof buf);
      if (n > 0) {
        c->anyBytes = true;
        c->decoder.Feed({buf, size_t(n)});
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (ended) c->decoder.Finish();
    Dispatch(c->decoder);
    if (!ended) return;
    if (!c->anyBytes) {
      Log("raise");
      player_.Raise();
    }
    if (c->decoder.Rejected() > 0) Log("dropped " + std::to_string(c->decoder.Rejected()) + " records");
    // Switched off before close so that it does not watch a closed descriptor. After erase_if c is
    // gone and must not be used.
    c->notifier->setEnabled(false);
    ::close(c->fd);
    std::erase_if(connections_, [c](const auto& p) { return p.get() == c; });
  }

  void Dispatch(platform::QIPCDecoder& d) {
    platform::QIPCMessage m;
    while (d.Next(m)) {
      if (m.id == 1) {
        if (auto name = platform::IPC_DecodeStr(m))
          player_.OpenFile(*name, true);
        else
          Log("file name without its end");
      } else if (m.id == 2) {
        player_.CloseFile(true);
      } else {
        Log("ignored message " + std::to_string(m.id));
      }
    }
  }

  int fd_;
  Player& player_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

int Usage() {
  std::fprintf(stderr, "usage: drenmot [--open FILE | --play FILE | --play-close FILE]\n");
  return 2;
}

}  // namespace
}  // namespace ts::drenmot

int main(int argc, char** argv) {
  using namespace ts::drenmot;
  std::string file, mode;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--open" || a == "--play" || a == "--play-close") && i + 1 < argc && mode.empty()) {
      mode = a;
      file = argv[++i];
    } else {
      return Usage();
    }
  }
  // a running player takes the file (or comes to the front) and this one ends
  if (file.empty() ? ts::platform::IPC_FindWindow(kClass) : ts::platform::IPC_StrSend(kClass, 1, file)) {
    Log(file.empty() ? "handed over to the running player" : "handed " + file + " to the running player");
    return 0;
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // With no display and no platform chosen by the user, Qt runs offscreen instead of failing to
  // start. The variable must be set before app is built, which reads it.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(platform && *platform))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // SDL would turn the signals into events nobody reads; the loop ends
  // instead, so that the socket goes with the player
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  QApplication app(argc, argv);
  std::unique_ptr<QSocketNotifier> sigNotifier;
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    sigNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(sigNotifier.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  std::string error;
  int fd = ts::platform::IPC_Listen(kClass, error);
  if (fd < 0) {
    Log(error);
    return 1;
  }
  if (!WriteKeys()) Log("cannot write the settings to win.ini");
  Log("listening on " + ts::platform::IPC_SocketPath(kClass));
  int status = 0;
  {
    // The block ends server and player before the calls below it: the player's destructor closes
    // its audio device, which must happen before SDL_Quit.
    Player player;
    Server server(fd, player);
    player.closeAtEnd = mode == "--play-close";
    player.show();
    if (!file.empty()) player.OpenFile(file, mode != "--open");
    status = app.exec();
  }
  ts::platform::IPC_Unlisten(kClass);
  SDL_Quit();
  ts::CoreDone();
  return status;
}
