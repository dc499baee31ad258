@ECHO OFF
REM NODE.BAT runs one node of a board, call after call: NODE 3 runs node 3
REM in the node's directory NODE3 of the BBS directory, and starts the board
REM with its switch /N3. One copy serves every node: keep it in the BBS
REM directory, which is on the PATH, beside TARVIK.COM and NODELOG.COM.
REM
REM Your board is named once, in the line after these: the BBS directory's
REM drive, its path on that drive (30 characters at most in all), and the
REM board's program with its path and extension (40 at most). For a board
REM in F:\BBS on a network drive: IF "%2"=="" %0 F: \BBS F:\BBS\BOARD.EXE %1
REM NODE.BAT starts itself again with them before the node's number. It
REM keeps nothing in DOS's environment, whose room may be all but gone.
IF "%2"=="" %0 C: \BBS C:\BBS\BOARD.EXE %1
IF "%4"=="" GOTO USAGE

:NEXTCALL
REM NODELOG.COM runs TARVIK and writes every line of TARVIK.LOG: without it
REM nothing could be logged, and no notice given.
IF NOT EXIST %1%2\NODELOG.COM GOTO NOLOG
REM Neither the board nor TARVIK may run anywhere but in the node's own
REM directory, and a board that is not there would end with no ERRORLEVEL
REM of its own: COMMAND.COM would go on calling it. Both stop the node.
IF NOT EXIST %1%2\NODE%4\NUL GOTO NONODE
IF NOT EXIST %3 GOTO NOBOARD
%1
CD %2\NODE%4
REM CALL serves a board that is a program and one that is itself a batch
REM file: without CALL, a batch file board never comes back here. Put the
REM rest of your board's command line after /N%4 (%4 stands for the node's
REM number).
CALL %3 /N%4
REM Most boards end with an ERRORLEVEL of their own when the sysop takes
REM the node down (see the board's manual): give that level here, and the
REM loop ends. This sample stops on any level but 0.
IF ERRORLEVEL 1 GOTO END

REM The board has returned. TARVIK must run in the node's directory, where
REM the board wrote DOOR.SYS: make it current again in case the board left.
%1
CD %2\NODE%4
REM NODELOG runs TARVIK, whose output stays on the screen, and logs every
REM end that is not the plain one, with TARVIK's reports of a missing log.
%1%2\NODELOG %4
GOTO NEXTCALL

:NONODE
%1%2\NODELOG %4 %1%2\NODE%4 is not there: NODE %4 stops
GOTO END

:NOBOARD
%1%2\NODELOG %4 %3 is not there: NODE %4 stops
GOTO END

:NOLOG
ECHO %1%2\NODELOG.COM is not there: NODE %4 stops, and nothing is logged.
GOTO END

:USAGE
ECHO Usage: NODE n runs node n, NODE 3 in %1%2\NODE3.

:END
