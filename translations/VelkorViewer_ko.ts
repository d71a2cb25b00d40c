<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<!-- The application, its menus and the main window. -->
<context>
    <name>Velkor</name>
    <message>
        <source>REMOTE_CONNECTION_MODE</source>
        <translation>서버 중계 연결</translation>
    </message>
    <message>
        <source>WAITING_TITLE</source>
        <translation>고객 화면에 연결하는 중…</translation>
    </message>
    <message>
        <source>SESSION_KEY_LABEL</source>
        <translation>세션 키</translation>
    </message>
    <message>
        <source>CONNECT_BUTTON</source>
        <translation>연결</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_UNREACHABLE</source>
        <translation>관리 서버(%1:%2)에 연결할 수 없습니다.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_SERVER_REFUSED</source>
        <translation>관리 서버(%1:%2)가 연결을 거부했습니다.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_LINK_LOST</source>
        <translation>관리 서버(%1:%2)의 응답이 끊겼습니다.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_KEY_REFUSED</source>
        <translation>관리 서버가 세션 키를 거부했습니다.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_RELAY_REFUSED</source>
        <translation>관리 서버가 이 세션의 중계를 거부했습니다.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_UNREADABLE</source>
        <translation>실행 URL을 거부했습니다: 쿼리를 읽을 수 없습니다.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_MISSING</source>
        <translation>실행 URL을 거부했습니다: &quot;%1&quot; 값이 없습니다.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_ADDRESS</source>
        <translation>실행 URL을 거부했습니다: rmsServerAddr 값이 비어 있습니다.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_PORT</source>
        <translation>실행 URL을 거부했습니다: rmsServerPort 값 &quot;%1&quot;은(는) 올바른 포트(1~65535)가 아닙니다.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_OS</source>
        <translation>실행 URL을 거부했습니다: remoteOS 값 &quot;%1&quot;은(는) 0, 1, 2 중 하나가 아닙니다.</translation>
    </message>
    <message>
        <source>NOT_A_LAUNCH_URL</source>
        <translation>실행 URL이 아니므로 무시했습니다: %1</translation>
    </message>
    <message>
        <source>MENU_VIEWER</source>
        <translation>VelkorViewer</translation>
    </message>
    <message>
        <source>MENU_QUIT</source>
        <translation>VelkorViewer 끝내기</translation>
    </message>
    <message>
        <source>MENU_REMOTE</source>
        <translation>원격</translation>
    </message>
    <message>
        <source>MENU_REMOTE_CONTROL</source>
        <translation>원격 제어</translation>
    </message>
    <message>
        <source>MENU_REFRESH_SCREEN</source>
        <translation>화면 새로 고침</translation>
    </message>
    <message>
        <source>MENU_LANGUAGE_TRANSIT</source>
        <translation>입력 언어 전환</translation>
    </message>
    <message>
        <source>MENU_SYSTEM_INFO</source>
        <translation>시스템 정보</translation>
    </message>
    <message>
        <source>MENU_PROCESS_INFO</source>
        <translation>프로세스 목록</translation>
    </message>
    <message>
        <source>MENU_VIEW</source>
        <translation>보기</translation>
    </message>
    <message>
        <source>MENU_FULL_SCREEN</source>
        <translation>전체 화면</translation>
    </message>
    <message>
        <source>MENU_ORIGINAL_SIZE</source>
        <translation>원래 크기</translation>
    </message>
    <message>
        <source>MENU_FIT_TO_WINDOW</source>
        <translation>창 크기에 맞춤</translation>
    </message>
    <message>
        <source>MENU_NAVIGATION</source>
        <translation>미니맵</translation>
    </message>
    <message>
        <source>MENU_CAPTURE</source>
        <translation>화면 캡처 저장</translation>
    </message>
    <message>
        <source>MENU_DISPLAY</source>
        <translation>모니터</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_ALL</source>
        <translation>모든 모니터</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_ONE</source>
        <translation>모니터 1</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_TWO</source>
        <translation>모니터 2</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_THREE</source>
        <translation>모니터 3</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_FOUR</source>
        <translation>모니터 4</translation>
    </message>
    <message>
        <source>MENU_CHAT</source>
        <translation>채팅</translation>
    </message>
    <message>
        <source>MENU_CHAT_START</source>
        <translation>채팅 열기</translation>
    </message>
    <message>
        <source>MENU_CHAT_SEND</source>
        <translation>메시지 보내기</translation>
    </message>
    <message>
        <source>MENU_CHAT_AUTO_CONNECT</source>
        <translation>채팅 자동 연결</translation>
    </message>
    <message>
        <source>MENU_SEND_URL</source>
        <translation>URL 보내기…</translation>
    </message>
    <message>
        <source>MENU_FILE</source>
        <translation>파일</translation>
    </message>
    <message>
        <source>MENU_FILE_TRANSFER</source>
        <translation>파일 전송</translation>
    </message>
    <message>
        <source>MENU_DRAW</source>
        <translation>그리기</translation>
    </message>
    <message>
        <source>MENU_WHITEBOARD</source>
        <translation>화이트보드</translation>
    </message>
    <message>
        <source>MENU_DUAL_WHITEBOARD</source>
        <translation>듀얼 모드 화이트보드</translation>
    </message>
    <message>
        <source>MENU_DRAW_FREE</source>
        <translation>자유선</translation>
    </message>
    <message>
        <source>MENU_DRAW_LINE</source>
        <translation>직선</translation>
    </message>
    <message>
        <source>MENU_DRAW_CIRCLE</source>
        <translation>원</translation>
    </message>
    <message>
        <source>MENU_DRAW_RECTANGLE</source>
        <translation>사각형</translation>
    </message>
    <message>
        <source>MENU_COLOR_RED</source>
        <translation>빨간색</translation>
    </message>
    <message>
        <source>MENU_COLOR_YELLOW</source>
        <translation>노란색</translation>
    </message>
    <message>
        <source>MENU_COLOR_BLUE</source>
        <translation>파란색</translation>
    </message>
    <message>
        <source>MENU_COLOR_BLACK</source>
        <translation>검은색</translation>
    </message>
    <message>
        <source>MENU_WIDTH_THIN</source>
        <translation>가늘게</translation>
    </message>
    <message>
        <source>MENU_WIDTH_MEDIUM</source>
        <translation>보통</translation>
    </message>
    <message>
        <source>MENU_WIDTH_THICK</source>
        <translation>굵게</translation>
    </message>
    <message>
        <source>MENU_CLEAR_DRAWING</source>
        <translation>그림 지우기</translation>
    </message>
    <message>
        <source>MENU_LASER_POINTER</source>
        <translation>레이저 포인터</translation>
    </message>
</context>
<!-- The tool windows. -->
<context>
    <name>Velkor</name>
    <message>
        <source>Agent</source>
        <translation>상담원</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>고객</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>채팅</translation>
    </message>
    <message>
        <source>Type a message</source>
        <translation>메시지를 입력하십시오</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>보내기</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>이름</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>메시지</translation>
    </message>
    <message>
        <source>Send URL</source>
        <translation>URL 보내기</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>주소</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>저장</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>삭제</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>화이트보드</translation>
    </message>
    <message>
        <source>Draw mode</source>
        <translation>그리기 모드</translation>
    </message>
    <message>
        <source>Line width</source>
        <translation>선 굵기</translation>
    </message>
    <message>
        <source>Draw Mode</source>
        <translation>그리기 모드</translation>
    </message>
    <message>
        <source>Line Width</source>
        <translation>선 굵기</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>빨간색</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>노란색</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>검은색</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>파란색</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>지우기</translation>
    </message>
    <message>
        <source>Clear the drawing</source>
        <translation>그린 내용을 모두 지웁니다</translation>
    </message>
    <message>
        <source>Free line</source>
        <translation>자유선</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>직선</translation>
    </message>
    <message>
        <source>Circle</source>
        <translation>원</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>사각형</translation>
    </message>
    <message>
        <source>Thin</source>
        <translation>가늘게</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>보통</translation>
    </message>
    <message>
        <source>Thick</source>
        <translation>굵게</translation>
    </message>
    <message>
        <source>Screen Sharing Paused</source>
        <translation>화면 공유 일시 중지</translation>
    </message>
    <message>
        <source>The customer has paused screen sharing.</source>
        <translation>고객이 화면 공유를 일시 중지했습니다.</translation>
    </message>
    <message>
        <source>The remote screen will be shown again when the customer resumes sharing.</source>
        <translation>고객이 공유를 다시 시작하면 원격 화면이 다시 표시됩니다.</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>화면 탐색</translation>
    </message>
    <message>
        <source>Remote Processes</source>
        <translation>원격 프로세스</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>경로</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>새로 고침</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>복사</translation>
    </message>
    <message>
        <source>Copy the list to the clipboard</source>
        <translation>목록을 클립보드에 복사합니다</translation>
    </message>
    <message>
        <source>End Process</source>
        <translation>프로세스 종료</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Remote System Information</source>
        <translation>원격 시스템 정보</translation>
    </message>
    <message>
        <source>System</source>
        <translation>시스템</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>연결</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>컴퓨터 이름</translation>
    </message>
    <message>
        <source>Processor</source>
        <translation>프로세서</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>메모리</translation>
    </message>
    <message>
        <source>Hard disk</source>
        <translation>하드 디스크</translation>
    </message>
    <message>
        <source>(%1 free)</source>
        <translation>(%1 사용 가능)</translation>
    </message>
    <message>
        <source>Graphics</source>
        <translation>그래픽</translation>
    </message>
    <message>
        <source>Operating system</source>
        <translation>운영 체제</translation>
    </message>
    <message>
        <source>Web browser</source>
        <translation>웹 브라우저</translation>
    </message>
    <message>
        <source>User account</source>
        <translation>사용자 계정</translation>
    </message>
    <message>
        <source>Public IP address</source>
        <translation>공인 IP 주소</translation>
    </message>
    <message>
        <source>Private IP address</source>
        <translation>사설 IP 주소</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>연결 방식</translation>
    </message>
    <message>
        <source>Data sent</source>
        <translation>보낸 데이터</translation>
    </message>
    <message>
        <source>Data received</source>
        <translation>받은 데이터</translation>
    </message>
</context>
</TS>
